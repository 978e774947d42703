#pragma once

#include "lsp/workspace/state.hpp"
