/*
 * Drives run_conversion and parse_command_line with made-up argument lists. The input called
 * "missing" is never created, so a full run stops at opening it with status 1, and the transcript
 * shows which name and extension the options led to. The fixture resets the program state before
 * and after each test and gives each process a scratch directory of its own.
 */
#include "cli/run.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/test_support.h"

namespace {

class RunTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_for_test();
        directory_ = ::testing::TempDir() + "duxo_run_test_" + std::to_string(::getpid());
        ::mkdir(directory_.c_str(), 0777);
    }
    void TearDown() override {
        // Possible outputs go first, because rmdir removes only an empty directory.
        std::remove((directory_ + "/out.dxf").c_str());
        std::remove((directory_ + "/out.dwg").c_str());
        ::rmdir(directory_.c_str());
        reset_for_test();
    }

    // Runs the program on the given arguments (file names inside the scratch directory) and
    // returns its status; the transcript goes to transcript_.
    int run(std::vector<std::string> args) {
        std::vector<char*> argv;
        static char program[] = "duxo";
        argv.push_back(program);
        // The pointers refer to the strings in args, a by-value copy that outlives the call.
        for (std::string& arg : args) argv.push_back(arg.data());
        std::FILE* console = std::tmpfile();
        int status = run_conversion(static_cast<int>(argv.size()), argv.data(), console);
        // Must come before fclose, which deletes a tmpfile.
        transcript_ = contents_of(console);
        std::fclose(console);
        return status;
    }

    std::string in_scratch(const char* name) const { return directory_ + "/" + name; }

    std::string directory_;
    std::string transcript_;
};

TEST_F(RunTest, StartUpReportsMemoryFirst) {
    EXPECT_EQ(run({in_scratch("missing"), "-cA", "-o" + in_scratch("out")}), 1);
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(transcript_.rfind(">>>> Available memory is ", 0), 0u) << transcript_;
    EXPECT_NE(transcript_.find("K bytes.\n!!!! Cannot open " + in_scratch("missing.dwg")), std::string::npos)
        << transcript_;
}

TEST_F(RunTest, OptionsSetTheFlavourAndTheFailureReport) {
    struct Case {
        std::vector<std::string> options;
        float dxf_version;
        int report_entity_failures;
    };
    // Without -v the version is 2.1. Text after the number is ignored ("-v2.5xyz" gives 2.5), and
    // so is text after -d.
    const Case cases[] = {
        {{}, 2.1f, 0},
        {{"-v2.5"}, 2.5f, 0},
        {{"-V2.4999"}, 2.4999f, 0},
        {{"-v 3"}, 3.0f, 0},
        {{"-v2.5xyz", "-D"}, 2.5f, 1},
        {{"-dignored"}, 2.1f, 1},
    };
    for (const Case& c : cases) {
        // Unlike run(), which adds the program name itself, this list has to begin with it.
        std::vector<std::string> args = {"duxo", in_scratch("missing"), "-ca", "-o" + in_scratch("out")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        CommandLine line;
        ASSERT_TRUE(parse_command_line(static_cast<int>(argv.size()), argv.data(), line));
        EXPECT_EQ(line.direction, 'A');
        EXPECT_EQ(line.dxf_version, c.dxf_version) << (c.options.empty() ? "" : c.options[0]);
        EXPECT_EQ(line.report_entity_failures, c.report_entity_failures != 0);
        EXPECT_EQ(line.input_name, in_scratch("missing.dwg"));
        EXPECT_EQ(line.output_name, in_scratch("out.dxf"));
    }
}

TEST_F(RunTest, DirectionLetterIsReadWithoutRegardToCase) {
    // "-cdx" shows that only the first letter after -c counts.
    for (const char* option : {"-cD", "-Cd", "-cdx"}) {
        EXPECT_EQ(run({in_scratch("missing"), option, "-o" + in_scratch("out")}), 1);
        EXPECT_NE(transcript_.find("!!!! Cannot open " + in_scratch("missing.dxf")), std::string::npos)
            << transcript_;
    }
}

}  // namespace
