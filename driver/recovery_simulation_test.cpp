// Random schedules of payments, refunds, emergency cancels and device tests by two windows of one
// cash desk and a second desk on one folder, with faults everywhere; see testing/recovery_simulation.h.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "driver/testing/recovery_simulation.h"

namespace tavenor {
namespace {

int schedules() {
  const char* set = std::getenv("TAVENOR_SIM_SCHEDULES");
  return set ? std::atoi(set) : 10000;
}

std::string report(uint64_t seed, const std::vector<std::string>& violations) {
  std::string text = "seed " + std::to_string(seed) + ":";
  for (const std::string& v : violations) text += "\n  " + v;
  return text;
}

TEST(RecoverySimulationTest, NoScheduleLosesDoublesOrMisdirectsMoney) {
  const int count = schedules();
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    const char* first = std::getenv("TAVENOR_SIM_FIRST");  // to replay one seed: its number here
    const uint64_t seed = (first ? std::strtoull(first, nullptr, 10) : 0x7a0e) + uint64_t(i);
    std::vector<std::string> violations;
    try {
      simulation::World world(seed);
      violations = world.run(30);
    } catch (const std::exception& e) {
      violations.push_back(std::string("escaped: ") + e.what());
    }
    if (!violations.empty()) {
      if (++failed <= 5) ADD_FAILURE() << report(seed, violations);
      if (failed == 1 && std::getenv("TAVENOR_SIM_TRACE")) {
        std::vector<std::string> lines;
        simulation::World again(seed);
        again.traceTo(lines);
        again.run(30);
        for (const std::string& line : lines) std::cerr << line << "\n";
        std::string log;
        again.env().readWholeFile(DataLayout(again.env()).operationsLog(), log);
        std::cerr << "operations.log:\n" << log;
      }
    }
  }
  EXPECT_EQ(failed, 0) << "of " << count << " schedules";
}

// Schedules of the long run (bench) that once broke an invariant, each for a different fault: an
// emergency cancel that reversed a payment made or found while it asked, or one another desk's
// journal record; a found payment announced while its customer's window lived; a declined
// refund counted as pending ("already refunded in full"); a lost start refusing one window twice;
// a hand-over kept open by a failed refund press and taken by the next customer's payment.
TEST(RecoverySimulationTest, SchedulesThatOnceBrokeStayWhole) {
  for (const uint64_t seed : {49051, 61751, 74755, 78311, 81471, 96496, 109238, 114040, 116977, 133432}) {
    simulation::World world(seed);
    const std::vector<std::string> violations = world.run(30);
    EXPECT_TRUE(violations.empty()) << report(seed, violations);
  }
}

// The invariants are not vacuous: a disk that silently loses the operations log's lines (the
// write-ahead entry among them) makes schedules fail.
TEST(RecoverySimulationTest, CatchesAPlantedFault) {
  int caught = 0;
  for (uint64_t seed = 1; seed <= 200 && caught == 0; ++seed) {
    simulation::World world(seed);
    world.env().dropAppends = true;
    caught += world.run(30).empty() ? 0 : 1;
  }
  EXPECT_GT(caught, 0);
}

}  // namespace
}  // namespace tavenor
