// The target that builds the test programs' shared precompiled header
// (cmake/Tallyvane.cmake) needs one file to compile; the header is all it
// is for.
