#include "core/markdown/bad.hpp"

#include "rpc/json_fwd.hpp"
