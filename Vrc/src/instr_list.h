// The R4300 instructions the decoder knows, as one list that the id
// enumeration and the description table are both generated from:
// VRC_INSTR(id, mnemonic, operand format, flags).
// Pseudo forms (nop, b, negu, move, not, beqz, bnez, bal) have ids of their own.
#define VRC_INSTR_LIST(X)                                   \
    X(invalid, "invalid", None, 0)                          \
    /* SPECIAL */                                           \
    X(sll, "sll", Shift, kWritesRd)                         \
    X(srl, "srl", Shift, kWritesRd)                         \
    X(sra, "sra", Shift, kWritesRd)                         \
    X(sllv, "sllv", ShiftV, kWritesRd)                      \
    X(srlv, "srlv", ShiftV, kWritesRd)                      \
    X(srav, "srav", ShiftV, kWritesRd)                      \
    X(jr, "jr", Rs, kJump)                                  \
    X(jalr, "jalr", Jalr, kJump | kWritesRd)                \
    X(syscall, "syscall", Syscall, 0)                       \
    X(break_, "break", Break, 0)                            \
    X(sync, "sync", None, 0)                                \
    X(mfhi, "mfhi", Rd, kWritesRd)                          \
    X(mthi, "mthi", Rs, 0)                                  \
    X(mflo, "mflo", Rd, kWritesRd)                          \
    X(mtlo, "mtlo", Rs, 0)                                  \
    X(dsllv, "dsllv", ShiftV, kWritesRd)                    \
    X(dsrlv, "dsrlv", ShiftV, kWritesRd)                    \
    X(dsrav, "dsrav", ShiftV, kWritesRd)                    \
    X(mult, "mult", MulDiv, 0)                              \
    X(multu, "multu", MulDiv, 0)                            \
    X(div, "div", Div, 0)                                   \
    X(divu, "divu", Div, 0)                                 \
    X(dmult, "dmult", MulDiv, 0)                            \
    X(dmultu, "dmultu", MulDiv, 0)                          \
    X(ddiv, "ddiv", Div, 0)                                 \
    X(ddivu, "ddivu", Div, 0)                               \
    X(add, "add", R3, kWritesRd)                            \
    X(addu, "addu", R3, kWritesRd)                          \
    X(sub, "sub", R3, kWritesRd)                            \
    X(subu, "subu", R3, kWritesRd)                          \
    X(and_, "and", R3, kWritesRd)                           \
    X(or_, "or", R3, kWritesRd)                             \
    X(xor_, "xor", R3, kWritesRd)                           \
    X(nor, "nor", R3, kWritesRd)                            \
    X(slt, "slt", R3, kWritesRd)                            \
    X(sltu, "sltu", R3, kWritesRd)                          \
    X(dadd, "dadd", R3, kWritesRd)                          \
    X(daddu, "daddu", R3, kWritesRd)                        \
    X(dsub, "dsub", R3, kWritesRd)                          \
    X(dsubu, "dsubu", R3, kWritesRd)                        \
    X(tge, "tge", Trap, 0)                                  \
    X(tgeu, "tgeu", Trap, 0)                                \
    X(tlt, "tlt", Trap, 0)                                  \
    X(tltu, "tltu", Trap, 0)                                \
    X(teq, "teq", Trap, 0)                                  \
    X(tne, "tne", Trap, 0)                                  \
    X(dsll, "dsll", Shift, kWritesRd)                       \
    X(dsrl, "dsrl", Shift, kWritesRd)                       \
    X(dsra, "dsra", Shift, kWritesRd)                       \
    X(dsll32, "dsll32", Shift, kWritesRd)                   \
    X(dsrl32, "dsrl32", Shift, kWritesRd)                   \
    X(dsra32, "dsra32", Shift, kWritesRd)                   \
    /* REGIMM */                                            \
    X(bltz, "bltz", Regimm, kBranch)                        \
    X(bgez, "bgez", Regimm, kBranch)                        \
    X(bltzl, "bltzl", Regimm, kBranch | kLikely)            \
    X(bgezl, "bgezl", Regimm, kBranch | kLikely)            \
    X(tgei, "tgei", TrapImm, 0)                             \
    X(tgeiu, "tgeiu", TrapImm, 0)                           \
    X(tlti, "tlti", TrapImm, 0)                             \
    X(tltiu, "tltiu", TrapImm, 0)                           \
    X(teqi, "teqi", TrapImm, 0)                             \
    X(tnei, "tnei", TrapImm, 0)                             \
    X(bltzal, "bltzal", Regimm, kBranch)                    \
    X(bgezal, "bgezal", Regimm, kBranch)                    \
    X(bltzall, "bltzall", Regimm, kBranch | kLikely)        \
    X(bgezall, "bgezall", Regimm, kBranch | kLikely)        \
    /* primary opcodes */                                   \
    X(j, "j", Jump, kJump)                                  \
    X(jal, "jal", Jump, kJump)                              \
    X(beq, "beq", Branch2, kBranch)                         \
    X(bne, "bne", Branch2, kBranch)                         \
    X(blez, "blez", BranchRs, kBranch)                      \
    X(bgtz, "bgtz", BranchRs, kBranch)                      \
    X(addi, "addi", ImmS, kWritesRt)                        \
    X(addiu, "addiu", ImmS, kWritesRt)                      \
    X(slti, "slti", ImmS, kWritesRt)                        \
    X(sltiu, "sltiu", ImmS, kWritesRt)                      \
    X(andi, "andi", ImmU, kWritesRt)                        \
    X(ori, "ori", ImmU, kWritesRt)                          \
    X(xori, "xori", ImmU, kWritesRt)                        \
    X(lui, "lui", Lui, kWritesRt)                           \
    X(beql, "beql", Branch2, kBranch | kLikely)             \
    X(bnel, "bnel", Branch2, kBranch | kLikely)             \
    X(blezl, "blezl", BranchRs, kBranch | kLikely)          \
    X(bgtzl, "bgtzl", BranchRs, kBranch | kLikely)          \
    X(daddi, "daddi", ImmS, kWritesRt)                      \
    X(daddiu, "daddiu", ImmS, kWritesRt)                    \
    X(ldl, "ldl", Mem, kWritesRt)                           \
    X(ldr, "ldr", Mem, kWritesRt)                           \
    X(lb, "lb", Mem, kWritesRt)                             \
    X(lh, "lh", Mem, kWritesRt)                             \
    X(lwl, "lwl", Mem, kWritesRt)                           \
    X(lw, "lw", Mem, kWritesRt)                             \
    X(lbu, "lbu", Mem, kWritesRt)                           \
    X(lhu, "lhu", Mem, kWritesRt)                           \
    X(lwr, "lwr", Mem, kWritesRt)                           \
    X(lwu, "lwu", Mem, kWritesRt)                           \
    X(sb, "sb", Mem, 0)                                     \
    X(sh, "sh", Mem, 0)                                     \
    X(swl, "swl", Mem, 0)                                   \
    X(sw, "sw", Mem, 0)                                     \
    X(sdl, "sdl", Mem, 0)                                   \
    X(sdr, "sdr", Mem, 0)                                   \
    X(swr, "swr", Mem, 0)                                   \
    X(cache, "cache", Cache, 0)                             \
    X(ll, "ll", Mem, kWritesRt)                             \
    X(lwc1, "lwc1", FpMem, 0)                               \
    X(lwc2, "lwc2", Cop2Mem, 0)                             \
    X(lld, "lld", Mem, kWritesRt)                           \
    X(ldc1, "ldc1", FpMem, 0)                               \
    X(ldc2, "ldc2", Cop2Mem, 0)                             \
    X(ld, "ld", Mem, kWritesRt)                             \
    X(sc, "sc", Mem, kWritesRt)                             \
    X(swc1, "swc1", FpMem, 0)                               \
    X(swc2, "swc2", Cop2Mem, 0)                             \
    X(scd, "scd", Mem, kWritesRt)                           \
    X(sdc1, "sdc1", FpMem, 0)                               \
    X(sdc2, "sdc2", Cop2Mem, 0)                             \
    X(sd, "sd", Mem, 0)                                     \
    /* COP0 */                                              \
    X(mfc0, "mfc0", Cop0Move, kWritesRt)                    \
    X(dmfc0, "dmfc0", Cop0Move, kWritesRt)                  \
    X(mtc0, "mtc0", Cop0Move, 0)                            \
    X(dmtc0, "dmtc0", Cop0Move, 0)                          \
    X(tlbr, "tlbr", None, 0)                                \
    X(tlbwi, "tlbwi", None, 0)                              \
    X(tlbwr, "tlbwr", None, 0)                              \
    X(tlbp, "tlbp", None, 0)                                \
    X(eret, "eret", None, 0)                                \
    /* COP1 moves and branches */                           \
    X(mfc1, "mfc1", Cop1Move, kWritesRt)                    \
    X(dmfc1, "dmfc1", Cop1Move, kWritesRt)                  \
    X(cfc1, "cfc1", Cop1Ctl, kWritesRt)                     \
    X(mtc1, "mtc1", Cop1Move, 0)                            \
    X(dmtc1, "dmtc1", Cop1Move, 0)                          \
    X(ctc1, "ctc1", Cop1Ctl, 0)                             \
    X(bc1f, "bc1f", Bc1, kBranch)                           \
    X(bc1t, "bc1t", Bc1, kBranch)                           \
    X(bc1fl, "bc1fl", Bc1, kBranch | kLikely)               \
    X(bc1tl, "bc1tl", Bc1, kBranch | kLikely)               \
    /* COP1 arithmetic, single and double */                \
    VRC_FP_FORMAT(X, s)                                     \
    VRC_FP_FORMAT(X, d)                                     \
    X(cvt_d_s, "cvt.d.s", Fp2, 0)                           \
    X(cvt_s_d, "cvt.s.d", Fp2, 0)                           \
    X(cvt_w_s, "cvt.w.s", Fp2, 0)                           \
    X(cvt_w_d, "cvt.w.d", Fp2, 0)                           \
    X(cvt_l_s, "cvt.l.s", Fp2, 0)                           \
    X(cvt_l_d, "cvt.l.d", Fp2, 0)                           \
    X(cvt_s_w, "cvt.s.w", Fp2, 0)                           \
    X(cvt_d_w, "cvt.d.w", Fp2, 0)                           \
    X(cvt_s_l, "cvt.s.l", Fp2, 0)                           \
    X(cvt_d_l, "cvt.d.l", Fp2, 0)                           \
    /* pseudo forms */                                      \
    X(nop, "nop", None, 0)                                  \
    X(b, "b", Target, kBranch)                              \
    X(negu, "negu", Negu, kWritesRd)                        \
    X(move, "move", Move, kWritesRd)                        \
    X(not_, "not", Move, kWritesRd)                         \
    X(beqz, "beqz", Regimm, kBranch)                        \
    X(bnez, "bnez", Regimm, kBranch)                        \
    X(bal, "bal", Target, kBranch)

// The arithmetic of one floating-point format (fmt = s or d).
#define VRC_FP_FORMAT(X, f)                                  \
    X(add_##f, "add." #f, Fp3, 0)                            \
    X(sub_##f, "sub." #f, Fp3, 0)                            \
    X(mul_##f, "mul." #f, Fp3, 0)                            \
    X(div_##f, "div." #f, Fp3, 0)                            \
    X(sqrt_##f, "sqrt." #f, Fp2, 0)                          \
    X(abs_##f, "abs." #f, Fp2, 0)                            \
    X(mov_##f, "mov." #f, Fp2, 0)                            \
    X(neg_##f, "neg." #f, Fp2, 0)                            \
    X(round_l_##f, "round.l." #f, Fp2, 0)                    \
    X(trunc_l_##f, "trunc.l." #f, Fp2, 0)                    \
    X(ceil_l_##f, "ceil.l." #f, Fp2, 0)                      \
    X(floor_l_##f, "floor.l." #f, Fp2, 0)                    \
    X(round_w_##f, "round.w." #f, Fp2, 0)                    \
    X(trunc_w_##f, "trunc.w." #f, Fp2, 0)                    \
    X(ceil_w_##f, "ceil.w." #f, Fp2, 0)                      \
    X(floor_w_##f, "floor.w." #f, Fp2, 0)                    \
    X(c_f_##f, "c.f." #f, FpCmp, 0)                          \
    X(c_un_##f, "c.un." #f, FpCmp, 0)                        \
    X(c_eq_##f, "c.eq." #f, FpCmp, 0)                        \
    X(c_ueq_##f, "c.ueq." #f, FpCmp, 0)                      \
    X(c_olt_##f, "c.olt." #f, FpCmp, 0)                      \
    X(c_ult_##f, "c.ult." #f, FpCmp, 0)                      \
    X(c_ole_##f, "c.ole." #f, FpCmp, 0)                      \
    X(c_ule_##f, "c.ule." #f, FpCmp, 0)                      \
    X(c_sf_##f, "c.sf." #f, FpCmp, 0)                        \
    X(c_ngle_##f, "c.ngle." #f, FpCmp, 0)                    \
    X(c_seq_##f, "c.seq." #f, FpCmp, 0)                      \
    X(c_ngl_##f, "c.ngl." #f, FpCmp, 0)                      \
    X(c_lt_##f, "c.lt." #f, FpCmp, 0)                        \
    X(c_nge_##f, "c.nge." #f, FpCmp, 0)                      \
    X(c_le_##f, "c.le." #f, FpCmp, 0)                        \
    X(c_ngt_##f, "c.ngt." #f, FpCmp, 0)
