#include "core/json_value.hpp"

#include <nlohmann/json.hpp>
