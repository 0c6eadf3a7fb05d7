// Which emitter operation each mechanically translated instruction becomes.
#pragma once

#include <array>
#include <cstddef>
#include <unordered_map>

#include "Vrc/src/generator.h"

namespace Vrc {

extern const std::unordered_map<InstrId, UnaryOperation> unary_ops;
extern const std::unordered_map<InstrId, BinaryOperation> binary_ops;
extern const std::unordered_map<InstrId, BranchCondition> conditional_branch_ops;
extern const std::unordered_map<InstrId, StoreOperation> store_ops;

// The record of one instruction id in the table that lists it (the others
// null): the four maps above as one array, for a look-up per instruction
// without hashing.
struct TableOperation {
    const BinaryOperation* binary = nullptr;
    const UnaryOperation* unary = nullptr;
    const BranchCondition* branch = nullptr;
    const StoreOperation* store = nullptr;
};
extern const std::array<TableOperation, static_cast<size_t>(InstrId::count)> table_operations;

inline const TableOperation& table_operation(InstrId id) {
    return table_operations[static_cast<size_t>(id)];
}

}  // namespace Vrc
