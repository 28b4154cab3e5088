// Control flow: CALL/RETURN and the return stack, STOP/END, RESTART, DO,
// the interpreter loop's stop handling, trace lines and bad code.
#include "tests/runtime/fixture.h"

#include <fmt/format.h>

namespace kxtest {
namespace {

// rec: count one level deeper until N0 reaches N2, remembering _STACK in N3.
Asm call_chain(int limit) {
  Asm a;
  a.let(var(2), num(limit));
  a.call("rec");
  a.let(var(1), num(1));
  a.stop();
  a.label("rec");
  a.add(var(0), num(1));
  a.let(var(3), var(sv::STACK));
  a.compare(var(0), var(2));
  a.jump(kx::mask::lt, "deeper");
  a.ret();
  a.label("deeper");
  a.call("rec");
  a.ret();
  return a;
}

TEST_F(RuntimeTest, CallChain200DeepReturnsAllTheWay) {
  run(call_chain(200));
  EXPECT_EQ(rt.number(0), 200);
  EXPECT_EQ(rt.number(3), 200);
  EXPECT_EQ(rt.number(1), 1);
  EXPECT_EQ(rt.end_reason(), EndReason::Stop);
}

TEST_F(RuntimeTest, The201stCallEndsWithTheOverflowMessage) {
  run(call_chain(201));
  EXPECT_EQ(rt.number(0), 200);  // 200 calls made it; the one from depth 200 did not
  EXPECT_EQ(rt.number(1), 0);  // never came back
  EXPECT_EQ(rt.end_reason(), EndReason::StackOverflow);
  EXPECT_FALSE(rt.procedure_running());
  EXPECT_EQ(screen(0, 0, 40), "** Stack overflow  - End of execution **");
  EXPECT_EQ(attr_at(0, 0), 0xF0);
}

TEST_F(RuntimeTest, ReturnFromAnEmptyStackEndsAndLeavesDepthMinusOne) {
  Asm a;
  a.suspend();
  a.label("r");
  a.ret();
  a.let(var(0), num(1));
  a.stop();
  run(a);  // parked in SUSPEND
  EXPECT_EQ(rt.dispatch(3), kNone);
  EXPECT_EQ(rt.number(sv::STACK), -1);
  // A CALL now overflows; and writing _STACK drops entries directly.
  rt.set_number(sv::STACK, 5);
  EXPECT_EQ(rt.dispatch(3), rt.return_stack_entry(4));
  EXPECT_EQ(rt.number(sv::STACK), 4);
}

TEST_F(RuntimeTest, FallingOffTheCodeAndJumpsOutsideItEnd) {
  {
    Asm a;
    a.let(var(0), num(1));  // no STOP: the code simply ends
    run(a);
    EXPECT_EQ(rt.end_reason(), EndReason::End);
    EXPECT_EQ(rt.number(0), 1);
  }
  {
    Asm a;
    a.byte(kx::op_byte(Opcode::JUMP));
    a.byte(0x0F);
    a.word(40000);
    run(a);
    EXPECT_EQ(rt.end_reason(), EndReason::End);
  }
  {
    Asm a;
    a.byte(kx::op_byte(Opcode::CALL));
    a.byte(0x10);
    a.word(0);  // the zero byte at offset 0
    run(a);
    EXPECT_EQ(rt.end_reason(), EndReason::End);
  }
  {
    // An instruction cut off by the end of the code reads zeros past it.
    Asm a;
    a.byte(kx::op_byte(Opcode::LET));
    a.byte(0x31);
    a.byte(7);
    run(a);
    EXPECT_EQ(rt.number(7), 0);
    EXPECT_EQ(rt.end_reason(), EndReason::End);
  }
}

TEST_F(RuntimeTest, OpcodesFrom64EndAfterAMessageAndOneKey) {
  Asm a;
  a.let(var(0), num(1));
  a.byte(0x9C);
  a.let(var(1), num(1));
  a.stop();
  run(a);
  EXPECT_EQ(rt.end_reason(), EndReason::BadOpcode);
  EXPECT_EQ(rt.number(1), 0);
  EXPECT_EQ(host.keys_read, 1);
  EXPECT_EQ(screen(0, 0, 35), "Opcode 156 (  9C) not yet supported");
}

TEST_F(RuntimeTest, RestartRunsStartUpAgainWithParameters) {
  // A counter outside the runtime (memory at 7000:0000) survives RESTART.
  Asm a;
  a.common(0, 0);
  a.let(var(sv::DEFSEG), num(0x7000));
  a.op2(Opcode::PEEK, var(0), num(0));
  a.add(var(0), num(1));
  a.op2(Opcode::POKE, var(0), num(0));
  a.compare(var(0), num(2));
  a.jump(kx::mask::eq, "done");
  a.let(var(5), num(7));
  a.let(svar(2), a.str("junk"));
  a.let(svar(0), a.str("changed"));
  a.restart();
  a.label("done");
  a.suspend();
  std::vector<std::string> params{"C:\\DIR\\", "PROG", "arg"};
  run(a, &params);
  rt.wake(0);  // RESTART does not wait again; SUSPEND does
  EXPECT_EQ(machine.mem.read8(0x70000), 2);
  EXPECT_EQ(rt.number(5), 0);
  EXPECT_EQ(rt.string_var(2), "");
  EXPECT_EQ(rt.string_var(0), "PROG");
  EXPECT_EQ(rt.string_var(1), "arg");
  EXPECT_EQ(rt.string_var(sv::PATH_S), "C:\\DIR\\");
  EXPECT_FALSE(rt.carry_over_flag());
  EXPECT_EQ(host.clock_rates.size(), 2u);  // start and RESTART
}

TEST_F(RuntimeTest, CommonWithoutCarryOverClearsAndSkipsIt) {
  Asm a;
  a.common(2, 3);
  a.let(var(9), var(0));
  a.stop();
  std::vector<std::string> params{"C:\\", "PROG", "x", "y"};
  run(a, &params);
  EXPECT_EQ(rt.string_var(0), "PROG");
  EXPECT_EQ(rt.string_var(1), "x");
  EXPECT_EQ(rt.string_var(2), "y");
  EXPECT_EQ(rt.end_reason(), EndReason::Stop);
}

TEST_F(RuntimeTest, DoCarriesCommonOverAndNumbersParameters) {
  Asm next;
  next.common(2, 3);
  next.let(var(10), var(0));  // proves it ran: N0 carried over
  next.stop();
  host.files["C:\\WORK\\NEXT.kxc"] = write_kxc(next.image());

  Asm a;
  a.common(2, 3);
  a.let(var(0), num(11));
  a.let(var(1), num(22));
  a.let(var(2), num(33));
  a.let(svar(0), a.str("a"));
  a.let(svar(1), a.str("b"));
  a.let(svar(2), a.str("c"));
  a.let(svar(sv::PATH_S), a.str("C:\\WORK\\"));
  a.do_({a.str("NEXT"), a.str("arg1"), a.str("arg2")});
  a.let(var(50), num(1));  // not reached: DO replaced the procedure
  a.stop();
  run(a);
  ASSERT_TRUE(rt.procedure_running() || rt.end_reason() == EndReason::None);
  rt.wake(0);  // the new image's start-up wait
  EXPECT_EQ(host.opened, std::vector<std::string>{"C:\\WORK\\NEXT.kxc"});
  EXPECT_EQ(rt.end_reason(), EndReason::Stop);
  EXPECT_EQ(rt.number(10), 11);
  EXPECT_EQ(rt.number(1), 22);
  EXPECT_EQ(rt.number(2), 0);  // beyond the COMMON count
  EXPECT_EQ(rt.number(50), 0);
  EXPECT_EQ(rt.string_var(0), "a");
  EXPECT_EQ(rt.string_var(1), "b");
  EXPECT_EQ(rt.string_var(2), "c");
  EXPECT_EQ(rt.string_var(3), "NEXT");
  EXPECT_EQ(rt.string_var(4), "arg1");
  EXPECT_EQ(rt.string_var(5), "arg2");
  EXPECT_EQ(rt.string_var(sv::PATH_S), "C:\\WORK\\");
  EXPECT_FALSE(rt.carry_over_flag());
}

TEST_F(RuntimeTest, DoBuildsTheFileNameAndContinuesWhenItCannotRun) {
  host.files["BAD.kxc"] = {9, 0, 1, 0, 0};  // says 9 code bytes, holds 1
  Asm a;
  a.let(svar(sv::PATH_S), a.str("C:\\WORK\\"));
  a.do_({a.str("NEXT")});
  a.do_({a.str("\\X.KXC")});
  a.do_({a.str("A:X")});
  a.do_({a.str("SUB\\Y.Z\\W")});
  a.let(svar(sv::PATH_S), a.str(""));
  a.do_({a.str("BAD")});
  a.let(var(0), num(1));
  a.stop();
  run(a);
  EXPECT_EQ(host.opened, (std::vector<std::string>{"C:\\WORK\\NEXT.kxc", "\\X.KXC", "A:X.kxc",
                                                   "C:\\WORK\\SUB\\Y.Z\\W.kxc", "BAD.kxc"}));
  EXPECT_EQ(rt.number(0), 1);
  EXPECT_EQ(rt.end_reason(), EndReason::Stop);
  EXPECT_EQ(screen(0, 0, 20), " BAD.kxc is corrupt ");
  EXPECT_EQ(machine.mem.read16(pc::FarPtr{rt.data_segment(), layout::length_cells}), 9);
  EXPECT_FALSE(rt.carry_over_flag());
}

TEST_F(RuntimeTest, StopRequestWhileWaitingEndsAndIsAcknowledged) {
  Asm a;
  a.suspend();
  a.let(var(0), num(1));
  a.stop();
  run(a);
  EXPECT_TRUE(rt.procedure_running());
  EXPECT_EQ(rt.stop_request(), 0);
  rt.wake(-1);  // the waiting instruction re-runs, the loop sees the request
  EXPECT_FALSE(rt.procedure_running());
  EXPECT_EQ(rt.number(0), 0);
  EXPECT_EQ(rt.stop_request(), 3);
}

TEST_F(RuntimeTest, SuspendContinuesOnReasonZeroOnly) {
  Asm a;
  a.suspend();
  a.let(var(0), num(1));
  a.stop();
  run(a);
  rt.wake(-1);
  rt.wake(5);
  EXPECT_EQ(rt.number(0), 0);
  EXPECT_TRUE(rt.procedure_running());
  rt.wake(0);
  EXPECT_EQ(rt.number(0), 1);
  EXPECT_FALSE(rt.procedure_running());
}

TEST_F(RuntimeTest, TheFirstInstructionWaitsEighteenTicks) {
  Asm a;
  a.let(var(0), num(1));
  a.stop();
  ASSERT_EQ(rt.run_request(a.image(), nullptr), RunStatus::Started);
  EXPECT_EQ(rt.pending_ticks(), 18);
  for (int i = 0; i < 17; ++i) rt.timer_tick();
  EXPECT_EQ(rt.number(0), 0);  // interval wake-ups (-1) do not count
  rt.timer_tick();
  EXPECT_EQ(rt.number(0), 1);
}

TEST_F(RuntimeTest, TraceLinesGoToTheStripOrToAWideEnoughWindow) {
  Asm a;
  a.window(num(1), num(5), num(5), num(0), num(10));    // narrow: 6 columns
  a.window(num(2), num(3), num(30), num(20), num(15));  // wide: 31 columns
  a.let(var(sv::TRACE), num(1));
  a.let(var(0), num(5));             // traced in the strip
  a.let(var(sv::TRACE), num(2));     // traced in the strip too (TRACE was 1)
  a.let(var(1), num(6));             // traced in window 2
  a.let(var(sv::TRACE), num(0));     // traced in window 2
  a.let(var(2), num(7));             // not traced
  a.stop();
  run(a);
  const std::uint16_t first = 1 + 16 + 16 + 6;
  EXPECT_EQ(screen(1, 68, 12), "{  " + hex_field(first, 2) + "  B 31}");
  EXPECT_EQ(screen(2, 68, 12), "{  " + hex_field(first + 6, 2) + "  B 31}");
  EXPECT_EQ(screen(3, 68, 12), std::string(12, '\0'));
  // Window 2 starts at row 15, column 20; its cursor starts at its top-left
  // (the current window 0's corner when it was defined: 0,0 clipped in).
  std::string w2 = screen(16, 20, 12) + screen(17, 20, 12);
  EXPECT_NE(w2.find("B 31}"), std::string::npos) << w2;
  EXPECT_EQ(rt.number(2), 7);
}

// The loop runs some instruction sequences as one step; traced, every
// instruction still has its own line.
TEST_F(RuntimeTest, EveryInstructionOfAStepIsTraced) {
  Asm a;
  a.let(var(sv::TRACE), num(1));
  const std::uint16_t first = a.here();
  a.let(var(3), var(0));  // X = X + 1 through a temporary
  a.add(var(3), num(1));
  a.let(var(0), var(3));
  a.compare(var(0), num(1));
  a.jump(kx::mask::eq, "on");
  a.label("on");
  a.let(var(sv::TRACE), num(0));
  a.stop();
  run(a);
  const std::uint8_t kOps[] = {kx::op::LET, kx::op::ADD, kx::op::LET, kx::op::COMPARE, kx::op::JUMP, kx::op::LET};
  const std::uint8_t kFlags[] = {0x33, 0x31, 0x33, 0x31, kx::mask::eq, 0x31};
  const int kSizes[] = {6, 6, 6, 6, 4, 6};
  std::uint16_t pc = first;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(screen(1 + i, 68, 12),
              fmt::format("{{{} {} {}}}", hex_field(pc, 4), hex_field(kOps[i], 2), hex_field(kFlags[i], 2)))
        << "instruction " << i;
    pc = std::uint16_t(pc + kSizes[i]);
  }
  EXPECT_EQ(rt.number(0), 1);
}

// The loop runs some instruction sequences as one step; a count that ends
// inside one ends after exactly as many instructions as dispatch() would
// have run one by one.
TEST_F(RuntimeTest, ACountEndingInsideAStepEndsWhereItShould) {
  Asm a;
  a.let(svar(0), a.str("ab"));  // t = s, t + v
  a.add(svar(0), a.str("cd"));
  a.let(var(3), var(0));        // X = X + 1 through a temporary
  a.add(var(3), num(1));
  a.let(var(0), var(3));
  a.compare(var(0), num(1));    // COMPARE and its JUMP
  a.jump(kx::mask::eq, "on");
  a.label("on");
  a.let(svar(1), svar(0));
  a.add(svar(1), svar(0));
  a.stop();
  constexpr int kInstructions = 9;
  for (int count = 1; count <= kInstructions; ++count) {
    SCOPED_TRACE(testing::Message() << count << " instructions");
    pc::Machine m1;
    Runtime stepped{m1, place_data_block(m1)};
    ASSERT_EQ(stepped.run_request(a.image(), nullptr), RunStatus::Started);
    Pc pc = kx::kFirstInstruction;
    for (int i = 0; i < count; ++i) pc = stepped.dispatch(pc);

    pc::Machine m2;
    Runtime looped{m2, place_data_block(m2)};
    looped.set_instruction_budget(std::uint64_t(count));
    ASSERT_EQ(looped.run_request(a.image(), nullptr), RunStatus::Started);
    looped.wake(0);
    EXPECT_EQ(looped.instructions_run(), std::uint64_t(count));
    EXPECT_EQ(looped.last_pc(), pc);
    for (int v = 0; v < 4; ++v) EXPECT_EQ(looped.number(v), stepped.number(v)) << "number " << v;
    for (int v = 0; v < 2; ++v) EXPECT_EQ(looped.string_var(v), stepped.string_var(v)) << "string " << v;
    EXPECT_EQ(looped.heap_top(), stepped.heap_top());
  }
}

// The loop keeps what it decoded while only its own instructions run; a
// procedure that changes its code (here with POKE) runs the new bytes.
TEST_F(RuntimeTest, CodeChangedByTheProcedureRunsAsItNowStands) {
  Asm a;
  a.let(var(sv::DEFSEG), num(rt.data_segment()));
  a.let(var(1), num(0));
  a.label("top");
  const std::uint16_t add_at = a.here();
  a.add(var(0), num(1));  // ADD n0, 5 from the second pass on
  a.op2(Opcode::POKE, num(5), num(int(layout::image_area) + add_at + 4));
  a.add(var(1), num(1));
  a.compare(var(1), num(3));
  a.jump(kx::mask::lt, "top");
  a.stop();
  run(a);
  EXPECT_EQ(rt.number(1), 3);
  EXPECT_EQ(rt.number(0), 1 + 5 + 5);
}

// What runs while the loop charges its time (here a machine event, as a
// timer hook would) may change the code or a string value: the loop runs
// the code and reads the value as they then stand.
TEST_F(RuntimeTest, CodeAndValuesChangedDuringAChargeAreSeen) {
  Asm a;
  a.let(svar(0), a.str("abcdef"));
  a.label("top");
  a.let(svar(1), svar(0));
  a.add(var(1), num(1));
  const std::uint16_t add_at = a.here();
  a.add(var(0), num(0));  // ADD n0, 1 once the event has run
  a.compare(var(0), num(100));
  a.jump(kx::mask::lt, "top");
  a.stop();
  rt.set_instruction_budget(100000);
  ASSERT_EQ(rt.run_request(a.image(), nullptr), RunStatus::Started);
  bool changed = false;
  machine.schedule(machine.now() + 4 * 2000, [&] {
    const std::uint32_t block = std::uint32_t(rt.data_segment()) << 4;
    machine.mem.write8(block + layout::image_area + add_at + 4, 1);
    machine.mem.write8(block + rt.string_entry(0) + 2, 0);  // svar 0: "ab"
    changed = true;
  });
  rt.wake(0);
  ASSERT_TRUE(changed);
  EXPECT_EQ(rt.end_reason(), EndReason::Stop);
  EXPECT_EQ(rt.number(0), 100);
  EXPECT_GT(rt.number(1), 100);
  EXPECT_EQ(rt.string_var(1), "ab");
  // The old value keeps its seven bytes; the copy has three.
  EXPECT_EQ(rt.heap_top(), rt.heap_start() + 7 + 3);
}

TEST_F(RuntimeTest, RunRequestThatDoesNotFitIsRefusedAndChangesNothing) {
  Asm a;
  a.let(svar(0), a.str("kept"));
  a.suspend();
  run(a);
  const auto before = std::vector<std::uint8_t>(
      machine.mem.data() + rt.data_segment() * 16 + layout::image_area,
      machine.mem.data() + rt.data_segment() * 16 + layout::image_end);
  ProcedureImage big;
  big.code.assign(16000, 0);
  big.strings.assign(400, 'x');
  std::vector<std::string> params{std::string(100, 'p'), "y"};  // 16,400 + 101 + 2 > 16,501
  EXPECT_EQ(rt.run_request(big, &params), RunStatus::TooLarge);
  const auto after = std::vector<std::uint8_t>(
      machine.mem.data() + rt.data_segment() * 16 + layout::image_area,
      machine.mem.data() + rt.data_segment() * 16 + layout::image_end);
  EXPECT_EQ(before, after);
  EXPECT_TRUE(rt.procedure_running());
  EXPECT_EQ(rt.string_var(0), "kept");
  params.pop_back();  // exactly full: 16,400 + 101
  EXPECT_EQ(rt.run_request(big, &params), RunStatus::Started);
  EXPECT_EQ(rt.heap_start(), layout::image_end);
}

TEST_F(RuntimeTest, StringConstantsOutsideTheAreaReadEmpty) {
  Asm a;
  a.str("abc");
  a.let(svar(0), Operand{S, 2});       // "c"
  a.let(svar(1), Operand{S, 4});       // beyond the area
  a.let(svar(2), Operand{S, 0xFFFF});
  a.stop();
  run(a);
  EXPECT_EQ(rt.string_var(0), "c");
  EXPECT_EQ(rt.string_var(1), "");
  EXPECT_EQ(rt.string_var(2), "");
}

// Instructions cost virtual time: a procedure that only computes still lets
// the clock run, so a run limit can end it.  30,000 rounds of ADD, COMPARE
// and JUMP: 90,000 instructions.
TEST_F(RuntimeTest, ComputingWithoutWaitingCostsVirtualTime) {
  Asm a;
  a.let(var(0), num(0));
  a.label("top");
  a.add(var(0), num(1));
  a.compare(var(0), num(30000));
  a.jump(kx::mask::ne, "top");
  a.stop();
  ASSERT_EQ(rt.run_request(a.image(), nullptr), RunStatus::Started);
  const std::uint64_t before = machine.now();
  rt.wake(0);
  EXPECT_EQ(rt.number(0), 30000);
  const std::uint64_t spent = machine.now() - before;
  // Charged in batches: all but the last few hundred instructions.
  EXPECT_GE(spent, (90000 - kChargeBatch) * kInstructionCycles);
  EXPECT_LE(spent, 90002 * kInstructionCycles);
}

}  // namespace
}  // namespace kxtest
