// The two functions of the C maths library the command-line program needs,
// made here so that it loads no libm: in a virtual machine, mapping and
// relocating one more library costs a plain hash about a tenth of its
// start-up. The desktop program loads libm with its toolkit and may use
// either.
#pragma once

namespace tallyvane::base {

// e raised to `x`, within two units in the last place of the C library's
// exp; infinity above 709.78, zero below -745.13, NaN for NaN.
double Exp(double x);

}  // namespace tallyvane::base

// fmod, exactly: the remainder of x / y with the sign of x, NaN when y is
// zero or x is infinite. The command-line program is linked with
// --wrap=fmod (see src/cli/CMakeLists.txt), which sends its libraries' calls
// to fmod here under the linker's name for such a stand-in; no other program
// or library sees it.
extern "C" double __wrap_fmod(double x, double y);
