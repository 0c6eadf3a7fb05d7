# One of every instruction form the decoder knows, for the objdump comparison.
    .set noreorder
    .set noat
    .text
start:
    sll $3, $4, 7
    srl $3, $4, 31
    sra $3, $4, 0
    sllv $3, $4, $5
    srlv $3, $4, $5
    srav $3, $4, $5
    jr $31
    jr $25
    jalr $31, $25
    jalr $4, $25
    syscall
    syscall 0x1234
    break
    break 7
    break 7, 3
    sync
    mfhi $2
    mthi $2
    mflo $3
    mtlo $3
    dsllv $3, $4, $5
    dsrlv $3, $4, $5
    dsrav $3, $4, $5
    mult $4, $5
    multu $4, $5
    div $0, $4, $5
    divu $0, $4, $5
    dmult $4, $5
    dmultu $4, $5
    ddiv $0, $4, $5
    ddivu $0, $4, $5
    add $2, $3, $4
    addu $2, $3, $4
    addu $2, $3, $0
    sub $2, $3, $4
    subu $2, $3, $4
    subu $2, $0, $4
    and $2, $3, $4
    or $2, $3, $4
    or $2, $3, $0
    xor $2, $3, $4
    nor $2, $3, $4
    nor $2, $3, $0
    slt $2, $3, $4
    sltu $2, $3, $4
    dadd $2, $3, $4
    daddu $2, $3, $4
    daddu $2, $3, $0
    dsub $2, $3, $4
    dsubu $2, $3, $4
    tge $4, $5
    tgeu $4, $5
    tlt $4, $5
    tltu $4, $5
    teq $4, $5
    teq $4, $5, 7
    tne $4, $5
    dsll $3, $4, 5
    dsrl $3, $4, 5
    dsra $3, $4, 5
    dsll32 $3, $4, 0
    dsrl32 $3, $4, 1
    dsra32 $3, $4, 31
    bltz $4, start
    bgez $4, start
    bltzl $4, start
    bgezl $4, start
    tgei $4, -5
    tgeiu $4, 5
    tlti $4, 5
    tltiu $4, 5
    teqi $4, 5
    tnei $4, 5
    bltzal $4, start
    bgezal $4, start
    bgezal $0, start
    bltzall $4, start
    bgezall $4, start
    j start
    jal start
    beq $4, $5, start
    beq $4, $0, start
    beq $0, $0, start
    bne $4, $5, start
    bne $4, $0, start
    blez $4, start
    bgtz $4, start
    addi $2, $3, -1
    addiu $2, $3, 32767
    addiu $29, $29, -24
    slti $2, $3, -32768
    sltiu $2, $3, -1
    andi $2, $3, 0xffff
    ori $2, $3, 0x8000
    xori $2, $3, 1
    lui $1, 0x8040
    beql $4, $5, start
    bnel $4, $5, start
    blezl $4, start
    bgtzl $4, start
    daddi $2, $3, -7
    daddiu $2, $3, 7
    ldl $3, 0($4)
    ldr $3, 7($4)
    lb $3, -1($4)
    lh $3, 2($4)
    lwl $3, 0($4)
    lw $3, -16($29)
    lbu $3, 1($4)
    lhu $3, 2($4)
    lwr $3, 3($4)
    lwu $3, 4($4)
    sb $3, 1($4)
    sh $3, 2($4)
    swl $3, 0($4)
    sw $31, 16($29)
    sdl $3, 0($4)
    sdr $3, 7($4)
    swr $3, 3($4)
    cache 0x10, 0($4)
    ll $3, 0($4)
    lwc1 $f4, 8($29)
    lwc2 $4, 0($5)
    lld $3, 0($4)
    ldc1 $f4, 8($29)
    ldc2 $4, 0($5)
    ld $3, 8($4)
    sc $3, 0($4)
    swc1 $f5, 12($29)
    swc2 $4, 0($5)
    scd $3, 0($4)
    sdc1 $f6, 16($29)
    sdc2 $4, 0($5)
    sd $31, 24($29)
    mfc0 $4, $12
    dmfc0 $4, $14
    mtc0 $4, $12
    dmtc0 $4, $14
    tlbr
    tlbwi
    tlbwr
    tlbp
    eret
    mfc1 $4, $f3
    dmfc1 $4, $f2
    cfc1 $4, $31
    mtc1 $4, $f3
    dmtc1 $4, $f2
    ctc1 $4, $31
    bc1f start
    bc1t start
    bc1fl start
    bc1tl start
    .irp fmt, s, d
    add.\fmt $f0, $f2, $f4
    sub.\fmt $f0, $f2, $f4
    mul.\fmt $f0, $f2, $f4
    div.\fmt $f0, $f2, $f4
    sqrt.\fmt $f0, $f2
    abs.\fmt $f0, $f2
    mov.\fmt $f0, $f2
    neg.\fmt $f0, $f2
    round.l.\fmt $f0, $f2
    trunc.l.\fmt $f0, $f2
    ceil.l.\fmt $f0, $f2
    floor.l.\fmt $f0, $f2
    round.w.\fmt $f0, $f2
    trunc.w.\fmt $f0, $f2
    ceil.w.\fmt $f0, $f2
    floor.w.\fmt $f0, $f2
    cvt.w.\fmt $f0, $f2
    cvt.l.\fmt $f0, $f2
    c.f.\fmt $f2, $f4
    c.un.\fmt $f2, $f4
    c.eq.\fmt $f2, $f4
    c.ueq.\fmt $f2, $f4
    c.olt.\fmt $f2, $f4
    c.ult.\fmt $f2, $f4
    c.ole.\fmt $f2, $f4
    c.ule.\fmt $f2, $f4
    c.sf.\fmt $f2, $f4
    c.ngle.\fmt $f2, $f4
    c.seq.\fmt $f2, $f4
    c.ngl.\fmt $f2, $f4
    c.lt.\fmt $f2, $f4
    c.nge.\fmt $f2, $f4
    c.le.\fmt $f2, $f4
    c.ngt.\fmt $f12, $f14
    .endr
    cvt.d.s $f0, $f2
    cvt.s.d $f0, $f2
    cvt.s.w $f0, $f2
    cvt.d.w $f0, $f2
    cvt.s.l $f0, $f2
    cvt.d.l $f0, $f2
    nop
    jr $31
