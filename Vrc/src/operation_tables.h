// Which emitter operation each mechanically translated instruction becomes.
#pragma once

#include <unordered_map>

#include "Vrc/src/generator.h"

namespace Vrc {

extern const std::unordered_map<InstrId, UnaryOperation> unary_ops;
extern const std::unordered_map<InstrId, BinaryOperation> binary_ops;
extern const std::unordered_map<InstrId, BranchCondition> conditional_branch_ops;
extern const std::unordered_map<InstrId, StoreOperation> store_ops;

}  // namespace Vrc
