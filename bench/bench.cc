// Measures bulk_users beside its floor, in the same run and the same private
// mount namespace:
//  - upload import of N realistic lines, end to end, against dos2unix on the
//    same file plus a minimal program that opens the configuration once,
//    writes each of the same sections with one write and fsyncs once;
//  - a range of N numbers (up to the 500 a PBX holds), end to end, against
//    that minimal program alone;
//  - the section writer alone, in-process, appending N template sections
//    against the same one-open loop;
//  - one extension added to a PBX of N with the three derived files,
//    end to end, against a minimal program doing the same durable work:
//    the configuration read whole, one append and fdatasync, each derived
//    file replaced with fsync and rename.
// Prints a summary of tool / floor ratios, cost per item and the tool's
// peak resident set size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config_output/derived_files.h"
#include "config_output/extension_values.h"
#include "config_output/pjsip_wizard.h"
#include "config_output/section_format.h"
#include "config_output/section_writer.h"
#include "config_output/users_mailboxes.h"
#include "e2e/sandbox.h"
#include "pbx_state/config_index.h"
#include "pbx_state/existing_numbers.h"
#include "pbx_state/request_journal.h"
#include "pbx_state/settings_template.h"
#include "test_support.h"

// Sets up private mounts over the fixed paths, forks a launcher, then runs the registered
// benchmarks and prints two reports. Tool and floor programs are started by sending their words
// through a pipe to the launcher, which answers with exit status and peak memory; the writer
// benchmarks run inside this process instead. The benchmark bodies go through measure, which
// resets the files, times one piece of work and adds it to the shared map measured. The summary
// and the goals read that map afterwards by keys such as "range tool/500", so labels and sizes
// must agree between the benchmarks and the reports. The order in main matters: executables are
// opened before the mounts, and the launcher is forked after the mounts but before the benchmark
// library starts.
extern char** environ;

namespace {

using bulk_users::testing::read_file;
using bulk_users::testing::write_file;

// Becomes users_general.ini in the sandbox, which loaded_settings also parses for the in-process
// writer, so both ways of running work from the same settings.
const char* const GENERAL_SETTINGS =
    "transfer = yes\ntype = friend\ncall-limit = 4\nhost = dynamic\nhasvoicemail = yes\n"
    "vmsecret = 1234\nnat = yes\nallow = ulaw,alaw,g722\n";

// The whole benchmark process moves into a private mount namespace with
// fresh directories over the tool's fixed locations.
bool enter_sandbox(const std::string& root) {
  ::mkdir((root + "/root").c_str(), 0755);
  if (!bulk_users::testing::enter_private_mount_namespace() ||
      !bulk_users::testing::make_missing_mount_points(root + "/root")) {
    return false;
  }
  // The order matters: root itself lies below /tmp, so the bind over /tmp has to come last. Once
  // it is made, the paths of the other source directories no longer resolve.
  const std::pair<std::string, const char*> binds[] = {{root + "/etc", "/etc/asterisk"},
                                                       {root + "/www", "/www"},
                                                       {root + "/run", "/run"},
                                                       {root + "/var", "/var/lib"},
                                                       {root + "/tmp", "/tmp"}};
  for (const auto& [source, target] : binds) {
    ::mkdir(source.c_str(), 01777);
    // Stops at the first failed bind and leaves the earlier ones in place; main then gives up, and
    // the mounts go with the namespace.
    if (!bulk_users::testing::bind_directory(source, target, false)) return false;
  }
  write_file("/etc/asterisk/users_general.ini", GENERAL_SETTINGS);
  return true;
}

// Travels as raw bytes through the reply pipe, so it must stay trivially copyable: a string or
// vector member would arrive as a pointer into the other process.
struct process_result {
  // Stays -1 when the program could not be started, and is also -1 when a signal ended it.
  int status = -1;
  long peak_rss_kib = 0;
};

// Processes are started by a small launcher forked before the benchmark
// grows: a child started straight from this process would count this
// process's resident pages as its own peak.
int launcher_requests = -1;
// The parent's ends of the two pipes, set by start_launcher; run_process works only after that
// call.
int launcher_replies = -1;

// Loops because a pipe may hand over fewer bytes than asked for. End of file and a read error both
// give false, and the buffer may then be partly filled.
bool read_full(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::read(fd, bytes, size);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Runs in the launcher. A first word without a slash, such as dos2unix, is looked up in PATH,
// while a /proc/self/fd path is used as it stands.
process_result spawn_and_wait(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  // The pointers borrow the strings in words, which therefore have to live unchanged until the
  // spawn call returns. The cast is needed because the argv type is not const.
  for (const auto& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output goes to /dev/null so that neither terminal speed nor the child's messages mix with the
  // timings or the printed tables.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  process_result result;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status;
    // wait4 reports the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
    // largest peak of the children waited for so far, so a small program after a large one would
    // show the wrong figure.
    rusage usage;
    ::wait4(pid, &status, 0, &usage);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Linux counts ru_maxrss in KiB, so no conversion is needed.
    result.peak_rss_kib = usage.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&actions);
  return result;
}

// Call this after the sandbox is entered, since the child inherits the mounts and the opened
// executables at the fork, and before the benchmark library allocates its own memory.
void start_launcher() {
  int requests[2];
  int replies[2];
  if (::pipe(requests) != 0 || ::pipe(replies) != 0) std::abort();
  // The child closes the pipe ends that belong to the parent. If it kept its copy of the request
  // pipe's write end, it would never see end of file and would outlive the benchmark.
  if (::fork() == 0) {
    ::close(requests[1]);
    ::close(replies[0]);
    std::uint32_t size;
    // A request is a 4-byte length followed by that many bytes of words. The loop ends when the
    // parent exits and its write end closes.
    while (read_full(requests[0], &size, sizeof size)) {
      std::string packed(size, '\0');
      if (!read_full(requests[0], packed.data(), size)) break;
      std::vector<std::string> words;
      // Each word ends in a zero byte. For "a\0bc\0", 5 bytes long, at goes 0, 2, 5: it yields "a"
      // and "bc" and stops at the size. The final zero byte is required, because without it find
      // would return npos and the step would wrap round to 0.
      for (std::size_t at = 0; at < packed.size(); at = packed.find('\0', at) + 1) {
        words.emplace_back(packed.c_str() + at);
      }
      process_result result = spawn_and_wait(words);
      if (::write(replies[1], &result, sizeof result) != sizeof result) break;
    }
    ::_exit(0);
  }
  ::close(requests[0]);
  ::close(replies[1]);
  launcher_requests = requests[1];
  launcher_replies = replies[0];
}

// Sends one request and blocks until its reply, so requests never overlap. A broken pipe
// conversation aborts, but a program that fails is reported in status, which the caller has to
// check where it matters.
process_result run_process(const std::vector<std::string>& words) {
  std::string packed;
  // Ends each word with a zero byte, the last one too, as the launcher's unpacking loop expects.
  // An empty word survives as a lone zero byte.
  for (const auto& word : words) packed.append(word).push_back('\0');
  const auto size = static_cast<std::uint32_t>(packed.size());
  process_result result;
  if (::write(launcher_requests, &size, sizeof size) != sizeof size ||
      ::write(launcher_requests, packed.data(), size) != static_cast<ssize_t>(size) ||
      !read_full(launcher_replies, &result, sizeof result)) {
    std::abort();
  }
  return result;
}

std::string upload_line(int n) {
  const std::string number = std::to_string(3000 + n);
  return number + ",yes," + number + ",friend,,yes,2,dynamic,office,Desk " + number + ",Pw-" +
         number + "x,yes,4321,desk" + number +
         "@example.invalid,no,yes,no,,no,,rfc2833,no,yes,,udp,no,no,all,ulaw;alaw;g729,"
         "0.0.0.0/0.0.0.0,10.0.0.0/255.0.0.0,1;3,2\r\n";
}

// The lines end in carriage return and line feed, so the converter has work to do on each of them.
std::string upload_file(int lines) {
  std::string text;
  for (int n = 0; n < lines; ++n) text += upload_line(n);
  return text;
}

// The sections of a configuration written from empty, each with its two
// leading line feeds.
std::vector<std::string> split_sections(const std::string& config) {
  std::vector<std::string> sections;
  std::size_t start = 0;
  while (start < config.size()) {
    // A boundary is the line feed ending one section plus the two that lead the next. The search
    // starts at start + 2 to step over the section's own leading line feeds.
    std::size_t next = config.find("\n\n\n[", start + 2);
    // Only the first of the three line feeds stays with the earlier section. In
    // "\n\n[1]\na\n\n\n[2]\nb\n" the match is at 7, so the first piece is bytes 0 to 7 and the
    // second starts at 8 with its own two line feeds. Joined again, the pieces give back the whole
    // text.
    std::size_t end = next == std::string::npos ? config.size() : next + 1;
    sections.push_back(config.substr(start, end - start));
    start = end;
  }
  return sections;
}

std::string floor_path;  // the minimal append program

// Runs the minimal program on `sections`, which it reads from a file.
void append_with_floor(const std::string& path, const std::vector<std::string>& sections) {
  std::string packed;
  for (const auto& section : sections) {
    // The length goes out in the machine's own byte order, which is how floor_append copies it
    // back. A section of 300 bytes takes 304 in the file.
    const auto size = static_cast<std::uint32_t>(section.size());
    packed.append(reinterpret_cast<const char*>(&size), sizeof size).append(section);
  }
  write_file("/tmp/bench.sections", packed);
  if (run_process({floor_path, "/tmp/bench.sections", path}).status != 0) std::abort();
}

// The same loop in-process: open once, one write per section, one fsync.
void append_in_process(const std::string& path, const std::vector<std::string>& sections) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  for (const auto& section : sections) {
    // A short write counts as a failure and is not continued, because the floor is defined by one
    // write call per section.
    if (::write(fd, section.data(), section.size()) != static_cast<ssize_t>(section.size())) {
      std::abort();
    }
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) std::abort();
}

const char* const CONFIG = "/etc/asterisk/users_extension.conf";
std::string tool_path;  // the executable under test

// The files derived from the configuration, where a PBX has them.
const char* const DERIVED_FILES[] = {"/etc/asterisk/users_pjsip_wizard.conf",
                                     "/etc/asterisk/users_voicemail.conf",
                                     "/etc/asterisk/users_manager.conf"};

// An empty configuration, and no derived file to bring in step.
void reset_config() {
  // A missing configuration is accepted, since the first run has none yet. An existing one is
  // emptied in place rather than removed.
  if (::truncate(CONFIG, 0) != 0 && errno != ENOENT) std::abort();
  for (const char* path : DERIVED_FILES) ::unlink(path);
}

// Totals for one workload at one size; mean_ms divides seconds by iterations. peak_rss_kib stays 0
// for work that reports no memory, such as the floors and the in-process writer.
struct measurement {
  double seconds = 0;
  long iterations = 0;
  long peak_rss_kib = 0;
};
// Keyed by label and size, such as "upload tool/125". The reports find their rows by these
// strings, so a renamed label has to change there too.
std::map<std::string, measurement> measured;

// The common body of the benchmarks. The work returns the peak memory of the process it ran, or 0
// when there is none to report.
template <typename Work>
void measure(benchmark::State& state, const std::string& key, Work work, void (*reset)(int),
             int size) {
  // The library may call a benchmark several times while it settles on an iteration count. The
  // entry keeps adding up over those calls, so the summary's mean can differ slightly from the
  // library's own figure.
  measurement& m = measured[key + "/" + std::to_string(size)];
  for (auto _ : state) {
    // Comes before the clock starts, so preparing the files is not counted. It runs for each
    // iteration because the work changes the files that the next one starts from.
    reset(size);
    auto start = std::chrono::steady_clock::now();
    long rss = work(size);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // Has effect only on benchmarks registered with UseManualTime; otherwise the library would
    // report its own clock, with the reset included.
    state.SetIterationTime(took.count());
    m.seconds += took.count();
    ++m.iterations;
    m.peak_rss_kib = std::max(m.peak_rss_kib, rss);
  }
  // Supplies the N for the linear fit that Complexity asks for when the sizes are registered.
  state.SetComplexityN(size);
  if (m.peak_rss_kib > 0) state.counters["peak_rss_KiB"] = static_cast<double>(m.peak_rss_kib);
}

void reset_upload(int lines) {
  reset_config();
  write_file("/tmp/bench.csv", upload_file(lines));
}

// The size is ignored because a range request carries its count as an argument; the parameter is
// there to fit the reset signature that measure takes.
void reset_range(int) { reset_config(); }

std::vector<std::string> upload_request(int) { return {tool_path, "bench.csv"}; }
std::vector<std::string> range_request(int numbers) {
  return {tool_path, "1000000", std::to_string(numbers), "local"};
}
// One extension more on a PBX of `numbers`.
std::vector<std::string> full_request(int) { return {tool_path, "3000000", "1", "local"}; }

// The sections that a request writes from an empty configuration: the
// floor appends the same bytes.
std::vector<std::string> sections_written(const std::vector<std::string>& request,
                                          void (*reset)(int), int size) {
  static std::map<std::vector<std::string>, std::vector<std::string>> cache;
  auto& sections = cache[request];
  if (sections.empty()) {
    reset(size);
    run_process(request);
    sections = split_sections(read_file(CONFIG));
  }
  return sections;
}

void BM_upload_tool(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  measure(
      state, "upload tool", [](int n) { return run_process(upload_request(n)).peak_rss_kib; },
      reset_upload, lines);
}

void BM_upload_floor(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const std::vector<std::string> sections =
      sections_written(upload_request(lines), reset_upload, lines);
  measure(
      state, "upload floor",
      [&sections](int) {
        run_process({"dos2unix", "/tmp/bench.csv"});
        append_with_floor(CONFIG, sections);
        return 0L;
      },
      reset_upload, lines);
}

void BM_range_tool(benchmark::State& state) {
  const int numbers = static_cast<int>(state.range(0));
  measure(
      state, "range tool", [](int n) { return run_process(range_request(n)).peak_rss_kib; },
      reset_range, numbers);
}

void BM_range_floor(benchmark::State& state) {
  const int numbers = static_cast<int>(state.range(0));
  // Obtained before measure is called, so a tool run needed to produce the sections falls outside
  // the floor's time.
  const std::vector<std::string> sections =
      sections_written(range_request(numbers), reset_range, numbers);
  measure(
      state, "range floor",
      [&sections](int) {
        append_with_floor(CONFIG, sections);
        return 0L;
      },
      reset_range, numbers);
}

// The writer alone: template sections of consecutive numbers, flushed once.
bulk_users::settings_template loaded_settings() {
  bulk_users::settings_template tpl;
  std::ostringstream log;
  if (bulk_users::load_settings_template("/etc/asterisk/users_general.ini", tpl, log) != 0) {
    std::abort();
  }
  return tpl;
}

// Fills just the fields that vary or that these benchmarks set. The number starts at 1000000, like
// the range request, and stays seven digits long up to the largest writer size.
bulk_users::extension_record generated_record(int n) {
  bulk_users::extension_record record;
  record[bulk_users::FIELD_NUMBER] = std::to_string(1000000 + n);
  record[bulk_users::FIELD_MAILBOX] = record[bulk_users::FIELD_NUMBER];
  record[bulk_users::FIELD_DIAL_RULE] = "local";
  record[bulk_users::FIELD_SECRET] = "Pw-1234567";
  return record;
}

void BM_writer_tool(benchmark::State& state) {
  const bulk_users::settings_template tpl = loaded_settings();
  measure(
      state, "writer tool",
      [&tpl](int n) {
        std::ostringstream out;
        // Opened anew in each iteration, so the opening counts towards the writer's time just as
        // append_in_process counts its own.
        bulk_users::config_file file;
        if (file.open(CONFIG, bulk_users::config_access::write) != 0) std::abort();
        bulk_users::section_writer writer(file, tpl, out);
        // One record is reused and only its number and mailbox change in the loop, which keeps the
        // building of records a small part of the measured time.
        bulk_users::extension_record record = generated_record(0);
        for (int i = 0; i < n; ++i) {
          record[bulk_users::FIELD_NUMBER] = std::to_string(1000000 + i);
          record[bulk_users::FIELD_MAILBOX] = record[bulk_users::FIELD_NUMBER];
          if (writer.append_extension_section(record, bulk_users::section_form::template_form) != 0)
            std::abort();
        }
        if (writer.flush_appended_sections() != 0) std::abort();
        return 0L;
      },
      reset_range, static_cast<int>(state.range(0)));
}

void BM_writer_floor(benchmark::State& state) {
  const bulk_users::settings_template tpl = loaded_settings();
  const int n = static_cast<int>(state.range(0));
  // Formatted before the timing starts, so the floor pays for the writes and the sync alone, while
  // the writer also pays for formatting.
  std::vector<std::string> sections;
  for (int i = 0; i < n; ++i) {
    sections.push_back(bulk_users::format_template_section(generated_record(i), tpl));
  }
  measure(
      state, "writer floor",
      [&sections](int) {
        append_in_process(CONFIG, sections);
        return 0L;
      },
      reset_range, n);
}

// A PBX of N extensions with the three derived files in step with it, as
// the tool left them; and, for the floor, what one more extension makes
// of them: its section and each derived file's new text.
std::string floor_full_path;

// The state that reset_full restores before each iteration. The texts in derived follow the order
// of DERIVED_FILES, and both loops over them rely on that index.
struct full_pbx {
  std::string config;
  std::vector<std::string> derived;  // in step with `config`
};

// Builds the PBX for a size on first use and returns the stored copy later. The returned reference
// stays valid because std::map does not move its elements. The first call runs the tool twice,
// which stays untimed because it happens inside the reset.
const full_pbx& full_pbx_of(int numbers) {
  static std::map<int, full_pbx> made;
  full_pbx& pbx = made[numbers];
  if (!pbx.config.empty()) return pbx;
  reset_config();
  // The empty files have to exist before the tool runs; reset_config has just removed them, and
  // with none there nothing would be brought in step.
  for (const char* path : DERIVED_FILES) write_file(path, "");
  // With 499 numbers from 2000000 on, the later request for 3000000 adds the 500th extension
  // without clashing with one already there.
  run_process({tool_path, "2000000", std::to_string(numbers), "local"});
  pbx.config = read_file(CONFIG);
  for (const char* path : DERIVED_FILES) pbx.derived.push_back(read_file(path));
  // The floor's inputs: one more extension, as the tool makes it.
  run_process(full_request(numbers));
  // Takes what lies beyond the old length as the new section, which holds as long as the request
  // only appends to the configuration. The file keeps its name for the floor program to read.
  write_file("/tmp/bench.section", read_file(CONFIG).substr(pbx.config.size()));
  for (std::size_t i = 0; i < std::size(DERIVED_FILES); ++i) {
    write_file("/tmp/bench.derived" + std::to_string(i), read_file(DERIVED_FILES[i]));
  }
  return pbx;
}

void reset_full(int numbers) {
  const full_pbx& pbx = full_pbx_of(numbers);
  // Puts back the texts from before the extra extension. Without this the second iteration would
  // find 3000000 already present and measure a different request.
  write_file(CONFIG, pbx.config);
  for (std::size_t i = 0; i < std::size(DERIVED_FILES); ++i) {
    write_file(DERIVED_FILES[i], pbx.derived[i]);
  }
  ::unlink("/var/lib/bulk-users/journal");
}

void BM_full_tool(benchmark::State& state) {
  measure(
      state, "full tool", [](int n) { return run_process(full_request(n)).peak_rss_kib; },
      reset_full, static_cast<int>(state.range(0)));
}

void BM_full_floor(benchmark::State& state) {
  measure(
      state, "full floor",
      [](int) {
        // The argument order is floor_full's: configuration, section, directory to sync, then
        // pairs of new text and target. The three pairs make an even tail, which that program
        // insists on.
        std::vector<std::string> words = {floor_full_path, CONFIG, "/tmp/bench.section",
                                          "/etc/asterisk"};
        for (std::size_t i = 0; i < std::size(DERIVED_FILES); ++i) {
          words.push_back("/tmp/bench.derived" + std::to_string(i));
          words.push_back(DERIVED_FILES[i]);
        }
        if (run_process(words).status != 0) std::abort();
        return 0L;
      },
      reset_full, static_cast<int>(state.range(0)));
}

void upload_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(125)->Arg(250)->Arg(499)->UseManualTime()->Unit(benchmark::kMillisecond);
  b->Complexity(benchmark::oN);
}
void range_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(125)->Arg(250)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond);
  b->Complexity(benchmark::oN);
}
// A fixed count of 5 iterations keeps the library from searching for one, which bounds the run
// time at these much larger sizes.
void writer_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(25000)->Arg(50000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
  b->Complexity(benchmark::oN)->Iterations(5);
}

BENCHMARK(BM_upload_tool)->Apply(upload_sizes);
BENCHMARK(BM_upload_floor)->Apply(upload_sizes);
BENCHMARK(BM_range_tool)->Apply(range_sizes);
BENCHMARK(BM_range_floor)->Apply(range_sizes);
BENCHMARK(BM_full_tool)->Arg(499)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_full_floor)->Arg(499)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_writer_tool)->Apply(writer_sizes);
BENCHMARK(BM_writer_floor)->Apply(writer_sizes);

// A benchmark that was filtered out gives 0 instead of dividing by zero. The lookup adds an empty
// entry for an unknown key, so code that must tell whether something ran should use find or look
// at iterations.
double mean_ms(const std::string& key) {
  const measurement& m = measured[key];
  return m.iterations == 0 ? 0 : 1000 * m.seconds / static_cast<double>(m.iterations);
}

void print_summary() {
  std::printf("\n%-16s %9s %9s %6s %12s %12s\n", "workload", "tool ms", "floor ms", "ratio",
              "tool us/item", "peak RSS KiB");
  for (const char* workload : {"upload", "range", "full", "writer"}) {
    const std::string prefix = std::string(workload) + " tool/";
    std::vector<int> sizes;
    for (const auto& entry : measured) {
      // A match at position 0 is a prefix test, and the rest of the key is the size: "range
      // tool/250" gives 250.
      if (entry.first.rfind(prefix, 0) == 0)
        sizes.push_back(std::stoi(entry.first.substr(prefix.size())));
    }
    // The map orders its keys as text, which puts "writer tool/100000" before "writer tool/25000";
    // sorting the numbers restores the order by size.
    std::sort(sizes.begin(), sizes.end());
    for (int items : sizes) {
      const std::string size = std::to_string(items);
      const measurement& tool = measured[prefix + size];
      const double tool_ms = mean_ms(prefix + size);
      const double floor_ms = mean_ms(std::string(workload) + " floor/" + size);
      // Milliseconds times 1000 over the size gives microseconds per item: 50 ms for 500 items is
      // 100. The memory column shows 0 for the writer, which has no process of its own.
      std::printf("%-16s %9.2f %9.2f %6.2f %12.2f %12ld\n",
                  (std::string(workload) + " " + size).c_str(), tool_ms, floor_ms,
                  tool_ms / floor_ms, 1000 * tool_ms / std::stod(size), tool.peak_rss_kib);
    }
  }
}

// The mean of `repeats` runs of `work`, each after `setup`, in ms.
template <typename Setup, typename Work>
double mean_step_ms(int repeats, Setup setup, Work work) {
  // Sums only the time spent in work, since the clock is read after setup has returned.
  double total = 0;
  for (int i = 0; i < repeats; ++i) {
    setup();
    const auto start = std::chrono::steady_clock::now();
    work();
    total +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  return total / repeats;
}

// The goals the tool is held to, beside what was measured, with the runtime the
// executable was linked with: the shared one's start-up is part of every
// ratio.
void print_goals(const std::vector<std::pair<std::string, double>>& steps) {
  std::printf("\ngoals, the C++ runtime %s\n", BULK_USERS_RUNTIME_FORM);
  std::printf("  %-44s %9s %9s  %s\n", "", "measured", "limit", "met");
  // A goal is met only when the value is strictly below its limit. The comparison uses the
  // unrounded value, so 1.299 prints as 1.30 and still counts as met against 1.3.
  const auto row = [](const std::string& what, double value, double limit, int decimals) {
    std::printf("  %-44s %9.*f %9.*f  %s\n", what.c_str(), decimals, value, decimals, limit,
                value < limit ? "yes" : "no");
  };
  const std::pair<const char*, double> bounds[] = {
      {"upload tool/499", 1.3}, {"range tool/500", 1.3}, {"full tool/499", 2.0}};
  for (const auto& [key, limit] : bounds) {
    const std::string workload(key);
    // Turns a tool key into its floor's key: "upload tool/499" becomes "upload" + " floor" +
    // "/499".
    const std::string floor =
        workload.substr(0, workload.find(' ')) + " floor" + workload.substr(workload.find('/'));
    const double floor_ms = mean_ms(floor);
    // A floor that did not run has a mean of 0; its row is left out rather than divided by.
    if (floor_ms > 0) row(workload + ", to its floor", mean_ms(workload) / floor_ms, limit, 2);
  }
  for (const auto& [name, ms] : steps) {
    // Picks the step by its exact label from print_breakdown; changing the text there would
    // silently drop this row.
    if (name == "reading 500 sections") row(name + ", ms", ms, 1.0, 2);
  }
  // Uses find so that a filtered-out benchmark is not added as an empty entry and its row is
  // simply left out.
  const auto range = measured.find("range tool/500");
  if (range != measured.end() && range->second.peak_rss_kib > 0) {
    row("range tool/500, peak RSS KiB", static_cast<double>(range->second.peak_rss_kib), 4096, 0);
  }
}

// Where the time of a range of 500 goes: each step the request takes, made
// alone in-process on the same files, and the executable's start-up beside
// the floor program's. An import adds its converter and its upload's reading.
void print_breakdown() {
  constexpr int NUMBERS = 500;
  constexpr int REPEATS = 20;
  // Reuses the sections that the range floor cached for 500 numbers, or runs the tool once now if
  // that benchmark was filtered out.
  const std::vector<std::string> sections =
      sections_written(range_request(NUMBERS), reset_range, NUMBERS);
  std::string whole;
  for (const auto& section : sections) whole += section;
  const bulk_users::settings_template tpl = loaded_settings();
  const auto nothing = [] {};
  std::vector<std::pair<std::string, double>> steps;
  const double tool_start = mean_step_ms(REPEATS, nothing, [] {
    run_process({tool_path, "--version"});
  });
  // Without arguments the floor program returns at once with a usage status, so this is process
  // start and launcher round trip alone. Both means contain that round trip, and the subtraction
  // removes it.
  const double floor_start = mean_step_ms(REPEATS, nothing, [] { run_process({floor_path}); });
  steps.emplace_back("start-up, beyond the floor's", tool_start - floor_start);
  // Filled by the reading step and used by the number list and derived file steps below, so that
  // step has to stay ahead of them.
  bulk_users::config_index model;
  steps.emplace_back("reading 500 sections",
                     mean_step_ms(
                         REPEATS, [&] { write_file(CONFIG, whole); },
                         [&] {
                           bulk_users::config_file file;
                           std::string failed;
                           if (file.open(CONFIG, bulk_users::config_access::read) != 0 ||
                               model.read("/etc/asterisk/users.conf", file, true, failed) != 0) {
                             std::abort();
                           }
                         }));
  bulk_users::config_file appending;
  steps.emplace_back("appends",
                     mean_step_ms(
                         REPEATS, [&] { reset_config(); },
                         [&] {
                           std::ostringstream out;
                           // Releases the file kept from the previous repeat before opening the
                           // configuration again. The object lives outside the lambda, so it
                           // outlasts the writer made in each repeat.
                           appending = bulk_users::config_file{};
                           if (appending.open(CONFIG, bulk_users::config_access::write) != 0)
                             std::abort();
                           bulk_users::section_writer writer(appending, tpl, out);
                           bulk_users::extension_record record = generated_record(0);
                           for (int i = 0; i < NUMBERS; ++i) {
                             record = generated_record(i);
                             // Unlike BM_writer_tool, this step makes no flush_appended_sections
                             // call; the sync is timed by itself in the next step.
                             if (writer.append_extension_section(
                                     record, bulk_users::section_form::template_form) != 0)
                               std::abort();
                           }
                         }));
  steps.emplace_back("the configuration's sync",
                     mean_step_ms(
                         REPEATS,
                         [&] {
                           reset_config();
                           // Written anew before each repeat so that there is fresh data to sync;
                           // a second fsync of an unchanged file would have almost nothing to do.
                           write_file(CONFIG, whole);
                         },
                         [&] {
                           const int fd = ::open(CONFIG, O_RDONLY | O_CLOEXEC);
                           if (fd < 0 || ::fsync(fd) != 0 || ::close(fd) != 0) std::abort();
                         }));
  bulk_users::request_journal journal;
  // Describes the same request as the range of 500: the configuration's length with the sections
  // in it, and the numbers from 1000000 to 1000499.
  journal.after = static_cast<off_t>(whole.size());
  for (int i = 0; i < NUMBERS; ++i) journal.numbers.push_back(std::to_string(1000000 + i));
  steps.emplace_back("the journal", mean_step_ms(REPEATS, nothing, [&] {
                       if (bulk_users::record_request("/var/lib/bulk-users/journal", journal) != 0)
                         std::abort();
                     }));
  steps.emplace_back(
      "the number list", mean_step_ms(REPEATS, nothing, [&] {
        bulk_users::existing_numbers numbers;
        std::ostringstream log;
        if (bulk_users::load_existing_numbers(model.config(), std::string("/tmp/users_number"),
                                              numbers, log, bulk_users::number_cap::none) != 0) {
          std::abort();
        }
      }));
  const char* const derived = "/etc/asterisk/users_pjsip_wizard.conf";
  // Only the wizard file exists here, because reset_config in the sync step removed all three. It
  // is emptied before each repeat so that the text has to be made again.
  steps.emplace_back("the derived file, where there is one",
                     mean_step_ms(
                         REPEATS, [&] { write_file(derived, ""); },
                         [&] {
                           bulk_users::config_index after;
                           std::string failed;
                           std::ostringstream log;
                           if (model.read_with(model.text(), "", after, failed) != 0 ||
                               bulk_users::bring_derived_files_in_step(
                                   [&after] { return &after; }, bulk_users::fixed_pbx_paths(), true,
                                   false, log) == bulk_users::derived_outcome::failed) {
                             std::abort();
                           }
                         }));
  ::unlink(derived);
  steps.emplace_back(
      "the three derived texts, made alone", mean_step_ms(REPEATS, nothing, [&] {
        const std::string users_context = "users";
        const std::size_t count = model.config().sections.size();
        std::unique_ptr<bulk_users::derived_text> texts[] = {
            bulk_users::pjsip_wizard_text(model.read_from(), users_context, count),
            bulk_users::voicemail_text(model.read_from(), count),
            bulk_users::manager_text(model.read_from(), count)};
        // The pointers are only lent: the array above keeps ownership, and the same texts are
        // finished in the loop that follows.
        bulk_users::add_every_extension(model, {texts[0].get(), texts[1].get(), texts[2].get()});
        for (const auto& text : texts) {
          std::string made;
          bulk_users::derived_carriage carriage;
          text->finish(made, carriage);
          // Keeps the compiler from dropping the text as unused, since nothing here writes it to a
          // file.
          benchmark::DoNotOptimize(made);
        }
      }));
  write_file("/tmp/bench.csv", upload_file(NUMBERS - 1));
  // The setup writes the upload again each time because dos2unix converts in place; without it,
  // later repeats would find no carriage returns left.
  steps.emplace_back("an import's converter (dos2unix)",
                     mean_step_ms(
                         REPEATS, [] { write_file("/tmp/bench.csv", upload_file(NUMBERS - 1)); },
                         [] {
                           run_process({"dos2unix", "/tmp/bench.csv"});
                         }));
  std::printf("\nwhere a range of %d spends its time (each step alone)\n", NUMBERS);
  for (const auto& [name, ms] : steps) std::printf("  %-40s %8.2f ms\n", name.c_str(), ms);
  // The goals need the reading step's time, which is why they are printed from here and not from
  // main.
  print_goals(steps);
  reset_config();
}

}  // namespace

int main(int argc, char** argv) {
  // Opened before /tmp is covered: the build may lie below it.
  const int executable = ::open(BULK_USERS_EXECUTABLE, O_PATH);
  // The path names the descriptor, so it still works once /tmp is covered. The launcher inherits
  // the descriptors at the fork, under the same numbers, and passes them on to the programs it
  // starts.
  tool_path = "/proc/self/fd/" + std::to_string(executable);
  const int floor_program = ::open(BULK_USERS_FLOOR_APPEND, O_PATH);
  floor_path = "/proc/self/fd/" + std::to_string(floor_program);
  const int floor_full_program = ::open(BULK_USERS_FLOOR_FULL, O_PATH);
  floor_full_path = "/proc/self/fd/" + std::to_string(floor_full_program);
  char root[] = "/tmp/bulk_users_bench.XXXXXX";
  // The opens are checked here together, before a path built from a failed one could be used. The
  // root directory is made in the host's /tmp, ahead of the bind that hides it.
  if (executable < 0 || floor_program < 0 || floor_full_program < 0 || ::mkdtemp(root) == nullptr ||
      !enter_sandbox(root)) {
    std::fprintf(stderr, "cannot set up the sandbox: run as root or with user namespaces\n");
    return 1;
  }
  // Has to follow enter_sandbox, or the started programs would work on the host's own files, and
  // has to precede Initialize so that the launcher stays small.
  start_launcher();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  // Runs last because it overwrites the configuration and the derived files, and because its goals
  // need the finished measurements.
  print_breakdown();
  // The sandbox's directories vanish with the namespace's last process;
  // their host copy is removed by the caller.
  return 0;
}
