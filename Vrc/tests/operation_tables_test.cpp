/*
 * Checks the tables that map an instruction id to the operation generated for it. One test fixes
 * the table sizes and makes sure no binary id also appears among the unary, store or branch
 * operations; the other fixes single entries whose operands or kind could easily be changed by
 * mistake.
 */
#include <gtest/gtest.h>

#include "Vrc/src/operation_tables.h"

namespace {

using Vrc::InstrId;
using O = Vrc::OperandKind;

TEST(OperationTables, SizesAndDisjointKeys) {
    // These exact counts have to be updated whenever an instruction is added or removed.
    EXPECT_EQ(Vrc::unary_ops.size(), 35u);
    EXPECT_EQ(Vrc::binary_ops.size(), 92u);
    EXPECT_EQ(Vrc::conditional_branch_ops.size(), 20u);
    EXPECT_EQ(Vrc::store_ops.size(), 10u);
    for (const auto& [id, op] : Vrc::binary_ops) {
        EXPECT_FALSE(Vrc::unary_ops.contains(id) || Vrc::store_ops.contains(id) ||
                     Vrc::conditional_branch_ops.contains(id))
            << Vrc::describe(id).mnemonic;
    }
    // Special cases and unhandled instructions are in no table.
    for (InstrId id : {InstrId::cpu_sync, InstrId::cpu_cache, InstrId::cpu_jr, InstrId::cpu_mult, InstrId::cpu_teq,
                       InstrId::cpu_trunc_l_s}) {
        EXPECT_FALSE(Vrc::binary_ops.contains(id) || Vrc::unary_ops.contains(id) || Vrc::store_ops.contains(id) ||
                     Vrc::conditional_branch_ops.contains(id));
    }
}

TEST(OperationTables, DeliberateDecisions) {
    const auto& negu = Vrc::binary_ops.at(InstrId::cpu_negu);
    EXPECT_EQ(negu.kind, Vrc::BinaryOpKind::Sub32);
    EXPECT_EQ(negu.operands.operands[0], O::Rs);  // the decoder reports rs = 0
    EXPECT_EQ(Vrc::binary_ops.at(InstrId::cpu_dsra32).operands.operands[1], O::Sa32);
    // An unordered compare is never true here, so the "unordered or less" compare below reduces to
    // a plain less-than.
    EXPECT_EQ(Vrc::binary_ops.at(InstrId::cpu_c_un_s).kind, Vrc::BinaryOpKind::False);
    EXPECT_EQ(Vrc::binary_ops.at(InstrId::cpu_c_ult_d).kind, Vrc::BinaryOpKind::LessDouble);
    const auto& sltiu = Vrc::binary_ops.at(InstrId::cpu_sltiu);
    // The immediate is sign-extended although the comparison is unsigned, so 0xFFFF acts as the
    // largest unsigned value.
    EXPECT_EQ(sltiu.operands.operands[1], O::ImmS16);
    EXPECT_EQ(sltiu.operands.conversions[0], Vrc::UnaryOpKind::ToU64);
    // Both share one kind, so the table draws no distinction for the overflow trap of add.
    EXPECT_EQ(Vrc::binary_ops.at(InstrId::cpu_add).kind, Vrc::binary_ops.at(InstrId::cpu_addu).kind);
    EXPECT_TRUE(Vrc::binary_ops.at(InstrId::cpu_ldc1).check_fr);
    EXPECT_FALSE(Vrc::binary_ops.at(InstrId::cpu_lwc1).check_fr);
    EXPECT_EQ(Vrc::unary_ops.at(InstrId::cpu_mfc1).kind, Vrc::UnaryOpKind::ToInt32);
    EXPECT_TRUE(Vrc::conditional_branch_ops.at(InstrId::cpu_bgezall).link);
    EXPECT_TRUE(Vrc::conditional_branch_ops.at(InstrId::cpu_bgezall).likely);
    EXPECT_EQ(Vrc::store_ops.at(InstrId::cpu_sdc1).value, O::FtU64);
}

}  // namespace
