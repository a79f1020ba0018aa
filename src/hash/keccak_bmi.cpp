// Keccak-p[1600] on one state with the BMI1 and BMI2 instructions (and-not,
// rotate without flags), which save about a fifth of the work. Built with
// -mbmi -mbmi2 on x86-64 and called only when the processor has them; it
// includes no standard header with inline functions.
#include "hash/keccak_round.h"

namespace tallyvane::hash::keccak {
namespace {
struct BmiTag;
}  // namespace

void PermuteBmi(uint64_t* a, int rounds) { Permute<WordOps<BmiTag>>(a, rounds); }

}  // namespace tallyvane::hash::keccak
