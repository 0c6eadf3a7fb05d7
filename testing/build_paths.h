#pragma once

// Folders and files of the clone and of its build tree that tests and
// benchmarks read, as absolute paths. Each target defines the ones it uses in
// a source generated into the build tree (vorn_build_paths in
// cmake/VornTargets.cmake); naming another one fails at link time.
namespace vorn::build_paths {

const char* test_source_dir();         // the tests/ folder beside the target's CMakeLists.txt
const char* binary_dir();              // the build tree
const char* source_root();             // the clone
const char* program_dir();             // the programs and what they find beside them
const char* demo_rom();                // the demo cartridge's ROM
const char* demo_elf();                // its linked program
const char* demo_digests();            // its digests file
const char* fake_module_dir();         // the desktop tests' stand-in game modules
const char* bootable_module();         // the one of them the runtime boots
const char* mod_object_dir();          // the MIPS objects of the desktop tests' code mods
const char* native_mod_dir();          // the native mod libraries of the runtime tests
const char* mips_mod_dir();            // the MIPS object of the mod packer's test
const char* gfx_golden_dir();          // the graphics tests' golden pictures
const char* launcher_icon();           // the start-screen icon
const char* vrc_test_data_dir();       // the recompiler tests' kernels and runtime
const char* setup_resources();         // the staged setup resources
const char* generated_dir();           // Vrc's output for the recipe manifest
const char* setup_program();           // vorn_setup
const char* setup_test_rom_program();  // vorn_setup accepting the end-to-end tests' ROM
const char* vrc_program();             // Vrc
const char* answer_library();          // the shared-object tests' library
const char* cmake_program();           // CMake, for the scripts the build runs

}  // namespace vorn::build_paths
