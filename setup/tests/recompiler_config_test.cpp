/*
 * Covers the two ends of a recompiler run: the config text made for it and the checks on what it
 * leaves behind. Paths are quoted by toml_quote and put into a template by fill_config_template.
 * Afterwards validate_recompiler_output judges the log and the folder, while hash_tree and
 * compare_trees set the folder against a table of hashes. The output tests start from the folder
 * that make_good_output writes and break one thing at a time, so each expected message has a
 * single cause.
 */
#include "setup/recompiler_config.h"

#include <gtest/gtest.h>

#include <functional>

#include "setup/tests/buildrun_test_support.h"

namespace vorn::setup {
namespace {

namespace fs = std::filesystem;
using test_support::put_file;
using test_support::ScratchFolder;
using test_support::setup_error_of;
using test_support::sha256_of;

TEST(RecompilerConfig, TomlQuoteEscapesControlBytesAndKeepsUtf8) {
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"", "\"\""},
        {"C:\\Games\\rom.z64", "\"C:\\\\Games\\\\rom.z64\""},
        {"a\tb\nc\rd\"e", "\"a\\tb\\nc\\rd\\\"e\""},
        {"\x1B\x01\x7F", "\"\\u001B\\u0001\\u007F\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toml_quote(c.text), c.quoted);
    }
}

TEST(RecompilerConfig, PlaceholderMustOccurQuotedExactlyOnce) {
    const std::string rom_error = "Config template must contain \"@ROM@\" exactly once";
    // In the "sharing a quote" template the closing quote of the first placeholder is also the
    // opening quote of the second. A search that resumes after the whole first match would count
    // one, so the count has to include overlapping matches. Comments are not parsed, so a
    // placeholder inside one counts too.
    const struct {
        const char* label;
        std::string config_template;
        std::string error;
    } cases[] = {
        {"missing", "output = \"@OUTPUT@\"\n", rom_error},
        {"unquoted", "rom = @ROM@\noutput = \"@OUTPUT@\"\n", rom_error},
        {"twice", "rom = \"@ROM@\"\nalso = \"@ROM@\"\noutput = \"@OUTPUT@\"\n", rom_error},
        {"sharing a quote", "rom = \"@ROM@\"@ROM@\"\noutput = \"@OUTPUT@\"\n", rom_error},
        {"again in a comment", "rom = \"@ROM@\" # was \"@ROM@\"\noutput = \"@OUTPUT@\"\n", rom_error},
        {"ROM reported before OUTPUT", "nothing here\n", rom_error},
        {"output missing", "rom = \"@ROM@\"\n", "Config template must contain \"@OUTPUT@\" exactly once"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(setup_error_of([&] { fill_config_template(c.config_template, "/r", "/o"); }), c.error);
    }
}

TEST(RecompilerConfig, FillsBothPathsAsTomlStrings) {
    // The placeholder is replaced together with its quotes, since the quoted path brings its own;
    // otherwise the value would end up with two pairs. Quotes inside the path are escaped, and the
    // comment after the second value stays as it was.
    EXPECT_EQ(fill_config_template("[input]\nrom = \"@ROM@\"\n[output]\ndir = \"@OUTPUT@\" # \"x\"\n",
                                   "/data/my \"rom\".z64", "/work/gen"),
              "[input]\nrom = \"/data/my \\\"rom\\\".z64\"\n[output]\ndir = \"/work/gen\" # \"x\"\n");
}

// A recompiler output folder that passes every check.
void make_good_output(const fs::path& out) {
    put_file(out / "funcs.h", "void f(void);\n");
    put_file(out / "vrt_overlays.inl", "static SectionTableEntry section_table[] = {};\n");
    put_file(out / "lookup.cpp", "// lookup\n");
    // The checks look for the entry point's declaration in the funcs_ sources. One of them having
    // it is enough, so funcs_1.c does without.
    put_file(out / "funcs_0.c", "VRT_FUNC void vrt_entrypoint(uint8_t* rdram, vrt_context* ctx) {}\n");
    put_file(out / "funcs_1.c", "VRT_FUNC void other(uint8_t* rdram, vrt_context* ctx) {}\n");
}

TEST(RecompilerOutput, RejectsDiagnosticLogLines) {
    ScratchFolder scratch;
    make_good_output(scratch.path());
    // Matching depends on case and context: "error: none" and a line ending in "failed" pass,
    // while "Error here" and "failed because" do not. Lines are split at the newline alone, so a
    // carriage return stays in the message, and a last line without a newline is checked too. Tail
    // call reports are exempt with or without the "[Info] " prefix, because they quote function
    // names such as printError; any other prefix ends the exemption. An exempt line does not stop
    // the scan, so the "Unhandled branch" after it is still found.
    const struct {
        std::string log;
        std::string error;  // empty: accepted
    } cases[] = {
        {"", ""},
        {"Recompiling 12 functions\nerror: none\nerrors 0\nnothing failed", ""},
        {"ok\nERROR in function f\n", "Recompiler diagnostic rejected: ERROR in function f"},
        {"Unhandled instruction\n", "Recompiler diagnostic rejected: Unhandled instruction"},
        {"step failed because\n", "Recompiler diagnostic rejected: step failed because"},
        {"No function found at 0x80001000", "Recompiler diagnostic rejected: No function found at 0x80001000"},
        {"ok\r\nError here\r\n", "Recompiler diagnostic rejected: Error here\r"},
        // The recompiler's reports name a function, whatever its name ends in.
        {"[Info] Tail call in printError to 0x80000418\n[Info] Indirect tail call in onFailed \n"
         "Tail call in isUnhandled to 0x80000420\n",
         ""},
        {"[Info] Tail call in f to 0x80000418\nUnhandled branch in printError at 0x80000400 to 0x7FFFFFE4\n",
         "Recompiler diagnostic rejected: Unhandled branch in printError at 0x80000400 to 0x7FFFFFE4"},
        {"Info: Tail call in printError to 0x80000418", "Recompiler diagnostic rejected: Info: Tail call in printError to 0x80000418"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        // The folder is complete in every case, so an error here can only come from the log.
        const std::string error = setup_error_of([&] { validate_recompiler_output(scratch.path(), c.log); });
        EXPECT_EQ(error, c.error.empty() ? "<no error>" : c.error);
    }
}

TEST(RecompilerOutput, RejectsIncompleteFolders) {
    const struct {
        const char* label;
        std::function<void(const fs::path&)> change;
        std::string error;
    } cases[] = {
        {"good", [](const fs::path&) {}, "<no error>"},
        {"empty lookup.cpp", [](const fs::path& o) { put_file(o / "lookup.cpp", ""); },
         "Recompiler output is incomplete: lookup.cpp"},
        {"no folder", [](const fs::path& o) { fs::remove_all(o); }, "Recompiler output is incomplete: funcs.h"},
        {"funcs.h is a folder", [](const fs::path& o) { fs::remove(o / "funcs.h"); fs::create_directory(o / "funcs.h"); },
         "Recompiler output is incomplete: funcs.h"},
        {"no sources",
         [](const fs::path& o) {
             // With both real sources gone, the three files written next each miss the pattern in
             // one way: upper case, another extension, or a subfolder. Each holds the entry point,
             // so accepting one of them by mistake would change the expected message.
             fs::remove(o / "funcs_0.c");
             fs::remove(o / "funcs_1.c");
             put_file(o / "FUNCS_0.c", "VRT_FUNC void vrt_entrypoint(");
             put_file(o / "funcs_0.cpp", "VRT_FUNC void vrt_entrypoint(");
             put_file(o / "sub" / "funcs_0.c", "VRT_FUNC void vrt_entrypoint(");
         },
         "Recompiler output is incomplete: no funcs_*.c"},
        {"empty source", [](const fs::path& o) { put_file(o / "funcs_2.c", ""); },
         "Recompiler output is incomplete: funcs_2.c"},
        {"entry point only in lookup.cpp",
         [](const fs::path& o) {
             // The source must stay non-empty, or the run would stop at the "incomplete" error
             // before the entry point is looked for. Its presence in lookup.cpp does not count.
             put_file(o / "funcs_0.c", "int x;\n");
             put_file(o / "lookup.cpp", "VRT_FUNC void vrt_entrypoint(");
         },
         "Entrypoint was not emitted"},
        {"entry point in funcs_.c",
         [](const fs::path& o) {
             // The star in funcs_*.c may stand for nothing, so funcs_.c is a valid source and can
             // supply the entry point.
             put_file(o / "funcs_0.c", "int x;\n");
             put_file(o / "funcs_.c", "VRT_FUNC void vrt_entrypoint(void)");
         },
         "<no error>"},
        {"no section table", [](const fs::path& o) { put_file(o / "vrt_overlays.inl", "// nothing\n"); },
         "Section registration table was not emitted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder scratch;
        // A subfolder is used so that the "no folder" case can delete it whole while the scratch
        // folder remains. Each case gets a new one, because the changes are destructive.
        const fs::path out = scratch / "generated";
        make_good_output(out);
        c.change(out);
        EXPECT_EQ(setup_error_of([&] { validate_recompiler_output(out, "clean log\n"); }), c.error);
    }
}

TEST(RecompilerOutput, HashTreeTakesRegularFilesDirectlyInTheFolder) {
    ScratchFolder scratch;
    put_file(scratch / "a.c", "alpha");
    put_file(scratch / "sub" / "b.c", "beta");
    fs::create_symlink(scratch / "a.c", scratch / "link.c");
    // The link is followed and listed under its own name with the hash of its target, whereas
    // sub/b.c is left out because subfolders are not entered.
    const FileTable expected = {{"a.c", sha256_of("alpha")}, {"link.c", sha256_of("alpha")}};
    EXPECT_EQ(hash_tree(scratch.path()), expected);
}

TEST(RecompilerOutput, CompareTreesListsMissingThenUnexpectedThenChanged) {
    const FileTable expected = {{"a", "1"}, {"b", "2"}, {"d", "4"}};
    const FileTable actual = {{"b", "3"}, {"c", "3"}, {"d", "4"}};
    // Only "a" is missing and only "c" is new; "b" is in both tables with 2 against 3, and "d"
    // agrees and is not mentioned. The groups come in a fixed order, so "b" is last although its
    // name sorts before "c".
    EXPECT_EQ(compare_trees(expected, actual),
              (std::vector<std::string>{"missing a", "unexpected c", "hash differs: b"}));
    EXPECT_TRUE(compare_trees(expected, expected).empty());
    EXPECT_EQ(compare_trees(expected, {}), (std::vector<std::string>{"missing a", "missing b", "missing d"}));
}

// What the build run does after the recompiler: the folder against the manifest table.
TEST(RecompilerOutput, OutputFolderAgainstManifestTable) {
    const struct {
        const char* label;
        std::function<void(const fs::path&)> change;
        std::vector<std::string> differences;
    } cases[] = {
        {"unchanged", [](const fs::path&) {}, {}},
        {"missing file", [](const fs::path& o) { fs::remove(o / "funcs_1.c"); }, {"missing funcs_1.c"}},
        {"extra file", [](const fs::path& o) { put_file(o / "funcs_9.c", "x"); }, {"unexpected funcs_9.c"}},
        {"changed byte",
         [](const fs::path& o) { put_file(o / "lookup.cpp", "// lookuq\n"); },
         {"hash differs: lookup.cpp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder scratch;
        make_good_output(scratch.path());
        // The table must be taken before the change, since it plays the part of the manifest. The
        // "changed byte" case keeps the file's length, so only the hash can reveal it.
        const FileTable manifest = hash_tree(scratch.path());
        c.change(scratch.path());
        EXPECT_EQ(compare_trees(manifest, hash_tree(scratch.path())), c.differences);
    }
}

}  // namespace
}  // namespace vorn::setup
