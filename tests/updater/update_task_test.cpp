/*
 * Pins down the text the update task is built from: the task name and package path derived from an
 * executable's file name, that file name taken from a full path, and the schtasks command lines
 * that query and run the task. The first two use tables, one row per input and expected result;
 * the others compare single calls. The test bodies only compare returned values and create no
 * files.
 */
#include "updater/install/update_task.hpp"

#include <gtest/gtest.h>

namespace vidloom {
namespace {

struct TaskNameCase {
  std::string_view executable;
  std::string_view task_name;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TaskNameCase.
void PrintTo(const TaskNameCase& c, std::ostream* out) {
  *out << '"' << c.executable << '"';
}

class UpdateTaskName : public ::testing::TestWithParam<TaskNameCase> {};

// Removal takes out ".exe" anywhere in the name, not just at the end, and is case-sensitive:
// "my.exe.tool.exe" loses two pieces and becomes "my.tool", while "Vidloom.EXE" is kept whole.
TEST_P(UpdateTaskName, takes_every_exe_out_of_the_file_name) {
  EXPECT_EQ(update_task_name(GetParam().executable), GetParam().task_name);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateTaskName,
                         ::testing::Values(TaskNameCase{"vidloom.exe", "Update vidloom - Skip UAC"},
                                           TaskNameCase{"vidloom", "Update vidloom - Skip UAC"},
                                           TaskNameCase{"my.exe.tool.exe", "Update my.tool - Skip UAC"},
                                           TaskNameCase{"Vidloom.EXE", "Update Vidloom.EXE - Skip UAC"},
                                           TaskNameCase{"vidloom.exe.old", "Update vidloom.old - Skip UAC"},
                                           // One pass: what joins up after a removal stays.
                                           TaskNameCase{"a.ex.exee", "Update a.exe - Skip UAC"},
                                           TaskNameCase{"Vidéo.exe", "Update Vidéo - Skip UAC"}));

struct LocationCase {
  std::string_view work_folder;
  std::string_view executable;
  std::string_view location;
};

void PrintTo(const LocationCase& c, std::ostream* out) {
  *out << c.work_folder << " + " << c.executable;
}

class TaskPackageLocation : public ::testing::TestWithParam<LocationCase> {};

TEST_P(TaskPackageLocation, sits_beside_the_work_folder_named_like_the_executable) {
  // Comparing text is stricter than comparing paths, which would accept a doubled separator. A
  // trailing slash on the work folder must still give "/tmp" as the parent. Only the last
  // extension gives way to ".msi", so "my.app.exe" becomes "my.app.msi", and the leading dot of
  // ".vidloom" starts no extension.
  EXPECT_EQ(task_package_location(GetParam().work_folder, GetParam().executable).string(), GetParam().location);
}

INSTANTIATE_TEST_SUITE_P(Cases, TaskPackageLocation,
                         ::testing::Values(LocationCase{"/tmp/.tmpAb12Cd", "vidloom.exe", "/tmp/vidloom.msi"},
                                           LocationCase{"/tmp/.tmpAb12Cd/", "vidloom.exe", "/tmp/vidloom.msi"},
                                           LocationCase{"/tmp/.tmpAb12Cd", "vidloom", "/tmp/vidloom.msi"},
                                           LocationCase{"/tmp/.tmpAb12Cd", "my.app.exe", "/tmp/my.app.msi"},
                                           LocationCase{"/tmp/.tmpAb12Cd", ".vidloom", "/tmp/.vidloom.msi"},
                                           LocationCase{"/var/my tmp/.tmpAb12Cd", "vidloom.exe",
                                                        "/var/my tmp/vidloom.msi"}));

TEST(ExecutableFileName, is_the_last_component_when_it_is_unicode) {
  EXPECT_EQ(executable_file_name("/opt/vidloom/vidloom.exe"), "vidloom.exe");
  EXPECT_EQ(executable_file_name("/home/jörg/bin/vidloom"), "vidloom");
  EXPECT_EQ(executable_file_name("/home/bin/Vidéo"), "Vidéo");
  // A trailing slash leaves no last component, so there is no name to return.
  EXPECT_EQ(executable_file_name("/opt/vidloom/"), std::nullopt);
  EXPECT_EQ(executable_file_name(""), std::nullopt);
  EXPECT_EQ(executable_file_name("/opt/vid\xFFloom"), std::nullopt);
  // An encoded surrogate and an overlong "/" are not Unicode text either.
  EXPECT_EQ(executable_file_name("/opt/\xED\xA0\x80.exe"), std::nullopt);
  EXPECT_EQ(executable_file_name("/opt/\xC0\xAF.exe"), std::nullopt);
  // 0xE2 opens a three-byte UTF-8 sequence, but only one more byte follows before the text ends.
  EXPECT_EQ(executable_file_name("/opt/vid\xE2\x82"), std::nullopt);
}

TEST(UpdateTaskInvocations, query_discards_its_output_and_run_does_not) {
  const std::optional<std::string> system_root = R"(C:\Windows)";
  const ProcessInvocation query{.program = R"(C:\Windows\System32\schtasks.exe)",
                                .arguments = {"/QUERY", "/TN", "Update vidloom - Skip UAC"},
                                .output = ProcessOutput::discarded};
  const ProcessInvocation run{.program = R"(C:\Windows\System32\schtasks.exe)",
                              .arguments = {"/RUN", "/TN", "Update vidloom - Skip UAC"}};
  EXPECT_EQ(task_query_invocation(system_root, "Update vidloom - Skip UAC"), query);
  EXPECT_EQ(task_run_invocation(system_root, "Update vidloom - Skip UAC"), run);
}

TEST(UpdateTaskInvocations, schtasks_is_left_to_the_program_search_only_without_systemroot) {
  // With a system root the program is a full path under System32; without one only the bare name
  // remains.
  EXPECT_EQ(task_query_invocation(std::nullopt, "Update vidloom - Skip UAC").program, "schtasks");
  EXPECT_EQ(task_run_invocation(std::nullopt, "Update vidloom - Skip UAC").program, "schtasks");
}

}  // namespace
}  // namespace vidloom
