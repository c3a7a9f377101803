// zelselftest: runs every case of the self-test kit on this machine, each in
// a process of its own with its time limit, and reports them as a table on
// the console and, on request, as JUnit-style XML and as JSON for a CI
// system.
//
//   zelselftest [--xml FILE] [--json FILE] [--jobs N] [--only TEXT]... [--list]
//
// The cases are those of selftest-cases.txt beside the runner, written by
// the build from the same registration that names the test programs (one
// line per program run, see tests/kit/case_list.py). A GoogleTest program's
// run becomes one case per test it lists. Exit code 0 when every case that
// ran passed, 1 otherwise; a case is skipped only when it says so itself,
// from the feature's own query (a mitigation policy, CPUID), with its
// reason, and a skipped case is never counted as passed.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/kit/child_process.h"
#include "tests/kit/machine.h"

namespace zel_kit {
namespace {

// Reads the case list, runs each case as a child process and turns its exit code and output into a
// verdict. Main loads the list, and the runner replaces each GoogleTest program by one case per
// listed test. The filter is then applied, and a pool of threads runs the parallel cases before a
// single thread runs the serial ones. Each outcome becomes a row that points at its case, so the
// vectors holding the cases must stay unchanged once rows exist. The rows are printed as they
// arrive, then sorted, counted and handed to the XML and JSON writers.
struct Case {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  double timeout = 120;
  // gtest makes Main expand the program into its tests, serial holds the case back until the
  // parallel ones are done, sehop is passed on in the child request, and report_only turns an
  // ordinary failing exit code into REPORT.
  bool gtest = false, serial = false, sehop = false, report_only = false;
  // Only a label for the table and the reports; it does not keep the case from running.
  bool real_windows = false;                 // only real Windows can show what it checks
  std::vector<std::string> real_windows_of;  // the same for these tests of a GoogleTest program
  // The exit code by which the program says it skipped. Run ignores a negative value, so -1 stands
  // for no such code.
  int skip_code = -1;
};

// Main uses these values as indexes into its array of four counts, so a new verdict needs a larger
// array there.
enum class Verdict { kPass, kFail, kSkip, kReport };

struct Result {
  // Failure is the starting point: a path that sets only the detail text reports a failed case.
  Verdict verdict = Verdict::kFail;
  double seconds = 0;
  std::string detail;
  std::string output;
  ChildResult child;
};

// Keeps empty fields, so positions in a tab-separated line stay fixed. An empty string gives no
// parts at all.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep)) parts.push_back(part);
  // getline yields nothing after a final separator, so the last empty field is added by hand:
  // "a,b," gives "a", "b" and "".
  if (!s.empty() && s.back() == sep) parts.emplace_back();
  return parts;
}

// For " ab " the first kept index is 1 and the last is 2, so the length is 2 - 1 + 1 = 2. Text of
// blanks alone returns early, before npos could enter that sum.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// selftest-cases.txt: "name TAB timeout TAB flags TAB environment TAB
// program [TAB argument]...", flags and environment comma- and
// semicolon-separated ("-" for none).
bool LoadCases(const std::string& path, std::vector<Case>* cases) {
  // False means only that the file could not be opened. A line with fewer than five fields is
  // passed over without a message.
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const auto f = Split(line, '\t');
    if (f.size() < 5) continue;
    Case c;
    c.name = f[0];
    c.timeout = std::atof(f[1].c_str());
    if (f[2] != "-")
      for (const auto& flag : Split(f[2], ',')) {
        if (flag == "gtest") c.gtest = true;
        if (flag == "serial") c.serial = true;
        if (flag == "sehop") c.sehop = true;
        if (flag == "report") c.report_only = true;
        if (flag == "real-windows") c.real_windows = true;
        // 13 is the length of "real-windows=". The flag may be repeated, each time adding one full
        // test name such as "Suite.Test", which Expand compares exactly.
        if (flag.rfind("real-windows=", 0) == 0) c.real_windows_of.push_back(flag.substr(13));
        if (flag.rfind("skip=", 0) == 0) c.skip_code = std::atoi(flag.c_str() + 5);
      }
    if (f[3] != "-")
      for (const auto& kv : Split(f[3], ';')) {
        // Only the first '=' separates, so "A=b=c" sets A to "b=c". An entry without '=' is
        // dropped.
        const size_t eq = kv.find('=');
        if (eq != std::string::npos) c.env.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
      }
    c.program = f[4];
    // Whatever follows the fifth field is an argument, one per tab, so arguments may contain
    // spaces but not tabs.
    c.args.assign(f.begin() + 5, f.end());
    cases->push_back(c);
  }
  return true;
}

// Trimmed lines without the blank ones, so "the line before" or "the line after" in the functions
// below means the nearest line with text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (auto& l : Split(text, '\n')) {
    const std::string t = Trim(l);
    if (!t.empty()) lines.push_back(t);
  }
  return lines;
}

std::string LastLine(const std::string& text) {
  const auto lines = Lines(text);
  return lines.empty() ? "" : lines.back();
}

// What a failed case's output says first: GoogleTest's first failure with
// the line after it, a "FAIL:" line of the host programs, or its last line.
std::string FailureDetail(const std::string& output) {
  const auto lines = Lines(output);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    // For example "a.cpp:12: Failure" followed by "Expected: x" gives "a.cpp:12: Failure Expected:
    // x". The size check keeps the subtraction from wrapping on short lines.
    if (l.size() > 9 && l.compare(l.size() - 9, 9, ": Failure") == 0)
      return l + (i + 1 < lines.size() ? " " + lines[i + 1] : "");
    if (l.rfind("FAIL: ", 0) == 0) return l;
  }
  return lines.empty() ? "" : lines.back();
}

// GoogleTest's reason for a skipped test: the line before "[  SKIPPED ]".
std::string GtestSkipReason(const std::string& output) {
  const auto lines = Lines(output);
  for (size_t i = 1; i < lines.size(); ++i)
    if (lines[i].rfind("[  SKIPPED ]", 0) == 0) return lines[i - 1];
  return "";
}

// One Runner is shared by all threads of a pool. Its only member is set in the constructor and not
// written afterwards, so its methods take no lock; keep it that way when adding state.
class Runner {
 public:
  explicit Runner(std::string folder) : folder_(std::move(folder)) {}

  // The extra arguments go after the case's own, so a listing request still carries the filter the
  // case was registered with.
  ChildRequest Request(const Case& c, const std::vector<std::string>& extra = {}) const {
    ChildRequest r;
    r.program = folder_ + "\\" + c.program;
    r.args = c.args;
    r.args.insert(r.args.end(), extra.begin(), extra.end());
    r.env = c.env;
    // The test build of the module is found in tests\, the product beside
    // the programs: the search order takes the program's folder first.
    r.directory = folder_ + "\\tests";
    r.timeout_seconds = c.timeout;
    r.sehop = c.sehop;
    return r;
  }

  // A GoogleTest program's run as one case per test it lists (with the
  // run's own filter, if it has one).
  std::vector<Case> Expand(const Case& c, std::vector<std::pair<Case, Result>>* listing_failures) {
    ChildRequest r = Request(c, {"--gtest_list_tests"});
    // Listing should be quick, so it gets at most 60 seconds even where the case allows more; a
    // shorter limit of the case still holds.
    r.timeout_seconds = std::min(c.timeout, 60.0);
    const ChildResult listed = RunChild(r);
    if (!listed.started || listed.timed_out || listed.exit_code != 0) {
      Result res;
      res.child = listed;
      res.seconds = listed.seconds;
      res.output = listed.output;
      if (listed.started && !listed.timed_out && int(listed.exit_code) == c.skip_code) {
        res.verdict = Verdict::kSkip;
        res.detail = LastLine(listed.output);
      } else {
        res.detail = !listed.started ? listed.start_error
                     : listed.timed_out
                         ? "listing its tests did not finish"
                         : "listing its tests failed: " + FailureDetail(listed.output);
      }
      // The program itself becomes one row in place of its tests, so a listing that fails shows up
      // in the results instead of silently removing them.
      listing_failures->emplace_back(c, res);
      return {};
    }
    std::vector<Case> tests;
    std::string suite;
    // GoogleTest prints a suite as "Suite." at the left margin and its tests indented below it, so
    // joining the two gives "Suite.Test". A banner line before the first suite is taken for a
    // suite too, but the next one replaces it before any test is read.
    for (auto line : Split(listed.output, '\n')) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t hash = line.find('#');
      // Parameterised and typed tests are listed with a trailing "# ..." remark that is not part
      // of the name and would spoil the filter.
      if (hash != std::string::npos) line.erase(hash);
      if (line.empty()) continue;
      if (line[0] != ' ') {
        suite = Trim(line);
        continue;
      }
      const std::string test = suite + Trim(line);
      Case t = c;
      t.gtest = false;
      t.name = c.name + "/" + test;
      // Added after any filter in the case's own arguments; GoogleTest lets the later flag win, so
      // exactly this test runs.
      t.args.push_back("--gtest_filter=" + test);
      t.real_windows =
          c.real_windows || std::find(c.real_windows_of.begin(), c.real_windows_of.end(), test) !=
                                c.real_windows_of.end();
      tests.push_back(t);
    }
    return tests;
  }

  // The checks go from the least to the most informative outcome: not started, timed out, skip
  // code, success, exception, other exit code. The exit code is looked at only when the child
  // started and finished in time.
  Result Run(const Case& c) const {
    Result res;
    res.child = RunChild(Request(c));
    const ChildResult& ch = res.child;
    res.seconds = ch.seconds;
    res.output = ch.output;
    char text[160];
    if (!ch.started) {
      res.detail = ch.start_error;
    } else if (ch.timed_out) {
      std::snprintf(text, sizeof text, "did not finish in %.0f s (ended)", c.timeout);
      res.detail = text;
    } else if (c.skip_code >= 0 && int(ch.exit_code) == c.skip_code) {
      res.verdict = Verdict::kSkip;
      res.detail = LastLine(ch.output);
    } else if (ch.exit_code == 0) {
      const std::string skipped = GtestSkipReason(ch.output);
      // GoogleTest exits with 0 for a skipped test as well, so the output decides first; otherwise
      // a skip would be counted as a pass.
      res.verdict = !skipped.empty() ? Verdict::kSkip
                    : c.report_only  ? Verdict::kReport
                                     : Verdict::kPass;
      res.detail = !skipped.empty() ? skipped : LastLine(ch.output);
    } else if (ch.exit_code >= 0xC0000000u) {
      // A process ended by an unhandled exception has the exception's code as its exit code, for
      // example 0xC0000005 for an access violation. These codes lie at 0xC0000000 and above.
      std::snprintf(text, sizeof text, "ended by exception 0x%08lX; ", ch.exit_code);
      res.detail = text + FailureDetail(ch.output);
    } else {
      std::snprintf(text, sizeof text, "exit code %lu; ", ch.exit_code);
      res.detail = text + FailureDetail(ch.output);
    }
    if (!ch.launch_note.empty()) res.detail += " [" + ch.launch_note + "]";
    // The detail keeps its "exit code" text, so a report that ended with a nonzero code can still
    // be told from one that ended with 0.
    if (c.report_only && res.verdict == Verdict::kFail && ch.started && !ch.timed_out &&
        ch.exit_code < 0xC0000000u)
      res.verdict = Verdict::kReport;  // a report never fails the run unless it crashed or hung
    return res;
  }

 private:
  std::string folder_;
};

const char* VerdictName(Verdict v) {
  switch (v) {
    case Verdict::kPass:
      return "PASS";
    case Verdict::kSkip:
      return "SKIP";
    case Verdict::kReport:
      return "REPORT";
    default:
      return "FAIL";
  }
}

// Control characters other than newline and tab become spaces, since XML 1.0 allows hardly any of
// them even when escaped.
std::string Xml(const std::string& s) {
  std::string out;
  for (unsigned char ch : s) {
    if (ch == '&')
      out += "&amp;";
    else if (ch == '<')
      out += "&lt;";
    else if (ch == '>')
      out += "&gt;";
    else if (ch == '"')
      out += "&quot;";
    else if (ch < 0x20 && ch != '\n' && ch != '\t')
      out += ' ';
    else
      out += char(ch);
  }
  return out;
}

// Returns the string with its quotes, ready to be written as a key or a value.
std::string Json(const std::string& s) {
  std::string out = "\"";
  for (unsigned char ch : s) {
    char e[8];
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += char(ch);
    } else if (ch < 0x20) {
      std::snprintf(e, sizeof e, "\\u%04x", ch);
      out += e;
    } else {
      out += char(ch);
    }
  }
  return out + "\"";
}

// Output that fits a report: valid UTF-8 is not guaranteed, so bytes above
// 0x7E become '?'.
std::string Printable(const std::string& s, size_t limit) {
  // The end is kept because failures and summaries usually come last: 20000 bytes with a limit of
  // 16384 lose the first 3616. The marker comes on top of the limit.
  std::string t = s.size() > limit ? "[...]\n" + s.substr(s.size() - limit) : s;
  for (auto& ch : t)
    if (static_cast<unsigned char>(ch) > 0x7E) ch = '?';
  return t;
}

struct Row {
  // Not owned. It points into Main's cases or listing_failures, so neither vector may grow or be
  // reordered while rows exist.
  const Case* c;
  Result r;
  size_t order;  // the case's place in the kit's list
};

void WriteXml(const std::string& path, const Machine& m, const std::vector<Row>& rows,
              double seconds) {
  // A reported case adds to neither number; it shows only in the total and in its own "result"
  // property.
  int failures = 0, skipped = 0;
  for (const auto& row : rows) {
    failures += row.r.verdict == Verdict::kFail;
    skipped += row.r.verdict == Verdict::kSkip;
  }
  // Binary mode keeps each newline a single byte on Windows.
  std::ofstream out(path, std::ios::binary);
  char head[256];
  std::snprintf(head, sizeof head,
                "<testsuites tests=\"%zu\" failures=\"%d\" skipped=\"%d\" time=\"%.3f\">\n",
                rows.size(), failures, skipped, seconds);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" << head;
  std::snprintf(head, sizeof head,
                "  <testsuite name=\"zelselftest %s\" tests=\"%zu\" failures=\"%d\" skipped=\"%d\" "
                "time=\"%.3f\">\n",
                m.architecture.c_str(), rows.size(), failures, skipped, seconds);
  out << head << "    <properties>\n";
  for (const auto& p : m.Properties())
    out << "      <property name=\"" << Xml(p.first) << "\" value=\"" << Xml(p.second) << "\"/>\n";
  out << "    </properties>\n";
  for (const auto& row : rows) {
    const std::string& name = row.c->name;
    // Only the first slash divides: "prog/Suite.Test/0" gives class "prog" and name
    // "Suite.Test/0". Without a slash the whole name serves as both.
    const size_t slash = name.find('/');
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", row.r.seconds);
    out << "    <testcase classname=\"" << Xml(name.substr(0, slash)) << "\" name=\""
        << Xml(slash == std::string::npos ? name : name.substr(slash + 1)) << "\" time=\"" << time
        << "\">\n      <properties>\n"
        << "        <property name=\"needs real Windows\" value=\""
        << (row.c->real_windows ? "yes" : "no") << "\"/>\n"
        << "        <property name=\"SEHOP\" value=\"" << StateName(row.r.child.sehop.state)
        << "\"/>\n        <property name=\"CET shadow stack\" value=\""
        << StateName(row.r.child.shadow_stack.state)
        << "\"/>\n        <property name=\"CFG\" value=\"" << StateName(row.r.child.cfg.state)
        << "\"/>\n        <property name=\"result\" value=\"" << VerdictName(row.r.verdict)
        << "\"/>\n      </properties>\n";
    if (row.r.verdict == Verdict::kFail)
      out << "      <failure message=\"" << Xml(row.r.detail) << "\"/>\n";
    if (row.r.verdict == Verdict::kSkip)
      out << "      <skipped message=\"" << Xml(row.r.detail) << "\"/>\n";
    out << "      <system-out>" << Xml(Printable(row.r.output, 16384)) << "</system-out>\n"
        << "    </testcase>\n";
  }
  out << "  </testsuite>\n</testsuites>\n";
}

void WriteJson(const std::string& path, const Machine& m, const std::vector<Row>& rows,
               double seconds) {
  std::ofstream out(path, std::ios::binary);
  out << "{\n  \"machine\": {";
  // The comma is written before each entry but the first, since JSON allows none after the last.
  bool first = true;
  for (const auto& p : m.Properties()) {
    out << (first ? "\n" : ",\n") << "    " << Json(p.first) << ": " << Json(p.second);
    first = false;
  }
  char time[32];
  std::snprintf(time, sizeof time, "%.3f", seconds);
  out << "\n  },\n  \"seconds\": " << time << ",\n  \"cases\": [";
  first = true;
  for (const auto& row : rows) {
    std::snprintf(time, sizeof time, "%.3f", row.r.seconds);
    out << (first ? "\n" : ",\n") << "    {\"name\": " << Json(row.c->name)
        << ", \"result\": " << Json(VerdictName(row.r.verdict)) << ", \"seconds\": " << time
        << ", \"detail\": " << Json(row.r.detail)
        << ", \"needs_real_windows\": " << (row.c->real_windows ? "true" : "false")
        << ", \"sehop\": " << Json(StateName(row.r.child.sehop.state))
        << ", \"cet_shadow_stack\": " << Json(StateName(row.r.child.shadow_stack.state))
        << ", \"cfg\": " << Json(StateName(row.r.child.cfg.state))
        << ", \"output\": " << Json(Printable(row.r.output, 16384)) << "}";
    first = false;
  }
  out << "\n  ]\n}\n";
}

std::string Folder() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // Built from the returned length, so it does not depend on a terminator in the buffer.
  std::string p(path, n);
  return p.substr(0, p.find_last_of("\\/"));
}

int Usage() {
  std::printf(
      "usage: zelselftest [--xml FILE] [--json FILE] [--jobs N] [--only TEXT]... [--list]\n"
      "  Runs every case of the ZelLib self-test on this machine, each in its own process.\n"
      "  --xml FILE   also write the results as JUnit-style XML\n"
      "  --json FILE  also write them as JSON\n"
      "  --jobs N     cases run side by side (default: the processor count)\n"
      "  --only TEXT  run only the cases whose name contains TEXT (repeatable)\n"
      "  --list       list the cases and run nothing\n"
      "Exit code 0 when every case that ran passed, 1 when any failed, 2 on a usage error.\n");
  // Returned so that Main can end with it directly; 2 keeps a wrong command line apart from failed
  // cases.
  return 2;
}

int Main(int argc, char** argv) {
  std::string xml, json;
  std::vector<std::string> only;
  bool list = false;
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  int jobs = int(si.dwNumberOfProcessors);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that needs a value but stands last matches no branch below and ends in the usage
    // text.
    const bool has_value = i + 1 < argc;
    if (a == "--xml" && has_value)
      xml = argv[++i];
    else if (a == "--json" && has_value)
      json = argv[++i];
    else if (a == "--jobs" && has_value)
      jobs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--only" && has_value)
      only.push_back(argv[++i]);
    else if (a == "--list")
      list = true;
    else
      return Usage();
  }
  const std::string folder = Folder();
  std::vector<Case> programs;
  if (!LoadCases(folder + "\\selftest-cases.txt", &programs)) {
    std::printf("zelselftest: no selftest-cases.txt beside the runner in %s\n", folder.c_str());
    return 2;
  }
  const Machine machine = DescribeMachine(folder);
  std::printf("%s", machine.Text().c_str());
  std::fflush(stdout);

  Runner runner(folder);
  // A case is selected when its name contains any one of the texts; the comparison is
  // case-sensitive.
  auto selected = [&](const std::string& name) {
    if (only.empty()) return true;
    for (const auto& o : only)
      if (name.find(o) != std::string::npos) return true;
    return false;
  };
  // Expand the GoogleTest programs, side by side; a filter on a test's
  // name needs the program's list first.
  std::vector<std::pair<Case, Result>> listing_failures;
  // One slot per program: each thread writes only the slots it drew, without the lock, and the
  // list's order survives whatever order the programs finish in.
  std::vector<std::vector<Case>> expanded(programs.size());
  {
    std::mutex m;
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < jobs; ++t)
      pool.emplace_back([&] {
        // The atomic increment hands each index to exactly one thread; a thread ends when it draws
        // one past the end.
        for (size_t i; (i = next++) < programs.size();) {
          std::vector<std::pair<Case, Result>> failed;
          if (programs[i].gtest)
            expanded[i] = runner.Expand(programs[i], &failed);
          else
            expanded[i] = {programs[i]};
          std::lock_guard<std::mutex> lock(m);
          listing_failures.insert(listing_failures.end(), failed.begin(), failed.end());
        }
      });
    for (auto& t : pool) t.join();
  }
  // Complete before the first pointer to an element is taken below, and not changed after that.
  std::vector<Case> cases;
  for (const auto& e : expanded)
    for (const auto& c : e)
      if (selected(c.name)) cases.push_back(c);
  // The GoogleTest programs have already been started to list their tests, since the names come
  // from them; no test has been run.
  if (list) {
    for (const auto& c : cases)
      std::printf("%s%s\n", c.name.c_str(), c.real_windows ? "  (needs real Windows)" : "");
    return 0;
  }

  std::vector<Row> rows;
  for (const auto& f : listing_failures)
    if (selected(f.first.name)) rows.push_back({&f.first, f.second, rows.size()});
  // Guards both rows and the console once threads are running.
  std::mutex m;
  size_t width = 40;
  for (const auto& c : cases) width = std::max(width, c.name.size());
  // Called with the lock held while the pool runs. The cut to 160 characters, 157 and three dots,
  // includes the prefix and applies to the table only; the files get the full detail.
  auto print = [&](const Row& row) {
    std::string detail = row.r.detail;
    if (row.c->real_windows) detail = "[needs real Windows] " + detail;
    if (detail.size() > 160) detail = detail.substr(0, 157) + "...";
    std::printf("%-*s  %-6s %7.2f  %s\n", int(width), row.c->name.c_str(),
                VerdictName(row.r.verdict), row.r.seconds, Printable(detail, 400).c_str());
    std::fflush(stdout);
  };
  std::printf("\n%-*s  %-6s %7s  %s\n", int(width), "case", "result", "seconds", "detail");
  for (const auto& row : rows) print(row);
  // Taken after the expansion, so the total time leaves out the listing of tests.
  const ULONGLONG start = GetTickCount64();
  // Cases that must run alone (a handle-table count, a benchmark) run after
  // the others, one at a time.
  std::vector<const Case*> parallel, serial;
  for (const auto& c : cases) (c.serial ? serial : parallel).push_back(&c);
  const size_t first_order = rows.size();
  // Joins its threads before returning, which is what keeps the serial cases from overlapping the
  // parallel ones.
  auto run_all = [&](const std::vector<const Case*>& list, int threads) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&] {
        for (size_t i; (i = next++) < list.size();) {
          // The case runs before the lock is taken, or the pool would work one case at a time. The
          // pointer difference is the case's index: with 2 listing failures, index 5 gets order 7.
          Row row{list[i], runner.Run(*list[i]), first_order + size_t(list[i] - cases.data())};
          std::lock_guard<std::mutex> lock(m);
          print(row);
          rows.push_back(std::move(row));
        }
      });
    for (auto& t : pool) t.join();
  };
  run_all(parallel, jobs);
  run_all(serial, 1);
  const double seconds = double(GetTickCount64() - start) / 1000.0;

  // In the kit's own order in the files.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.order < b.order; });
  int counts[4] = {};
  for (const auto& row : rows) ++counts[int(row.r.verdict)];
  std::printf("\n%zu cases in %.0f s: %d passed, %d failed, %d skipped, %d reported\n", rows.size(),
              seconds, counts[int(Verdict::kPass)], counts[int(Verdict::kFail)],
              counts[int(Verdict::kSkip)], counts[int(Verdict::kReport)]);
  if (counts[int(Verdict::kFail)] > 0) {
    std::printf("failed:\n");
    for (const auto& row : rows)
      if (row.r.verdict == Verdict::kFail)
        std::printf("  %s: %s\n", row.c->name.c_str(), Printable(row.r.detail, 400).c_str());
  }
  if (!xml.empty()) WriteXml(xml, machine, rows, seconds);
  if (!json.empty()) WriteJson(json, machine, rows, seconds);
  return counts[int(Verdict::kFail)] > 0 ? 1 : 0;
}

}  // namespace
}  // namespace zel_kit

int main(int argc, char** argv) {
  return zel_kit::Main(argc, argv);
}
