#include "rpc/bad.hpp"

#include "core/paths.hpp"
