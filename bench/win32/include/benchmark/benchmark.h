// The part of Google Benchmark's API that the project's benchmark sources use, header-only, for
// the Windows builds (Google Benchmark is not packaged for mingw-w64). Only the Windows build puts
// this folder on its include path, so the same sources build against the real library on Linux.
//
// What it does as the library does: a benchmark function runs its State's range-for loop in
// batches that grow until one lasts the minimum time (0.5 s by default; --benchmark_min_time=N,
// with or without a trailing "s", and 0 runs a single iteration); manual time (SetIterationTime)
// or wall time is the "Time" column and the thread's CPU time the "CPU" one; counters are shown
// per iteration, as rates, or per iteration-invariant rate; --benchmark_filter=REGEX picks the
// benchmarks by name (-REGEX: those that do not match). A skipped benchmark prints its error
// message. No repetitions, no JSON, no other flags.
#pragma once

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace benchmark {

enum TimeUnit { kNanosecond, kMicrosecond, kMillisecond, kSecond };

class Counter {
 public:
  // The values are bits that RunInstance tests one at a time, so they combine. With
  // kIsIterationInvariantRate (1 | 4 = 5), a value of 100 over 1000 iterations taking 0.5 s
  // becomes 100000, then 200000 per second.
  enum Flags {
    kDefaults = 0,
    kIsRate = 1,
    kAvgIterations = 2,
    kIsIterationInvariant = 4,
    kIsIterationInvariantRate = kIsRate | kIsIterationInvariant,
  };
  enum OneK { kIs1000 = 1000, kIs1024 = 1024 };

  // Not explicit, so a plain number can be assigned to an entry of a State's counters. The
  // defaults also give the argument-free constructor that the map's operator[] needs.
  Counter(double dValue = 0., Flags eFlags = kDefaults, OneK eOneK = kIs1000)
      : value(dValue), flags(eFlags), oneK(eOneK) {}

  double value;
  Flags flags;
  OneK oneK;
};

typedef std::map<std::string, Counter> UserCounters;

template <class T>
inline void DoNotOptimize(T const& value) {
  // The asm emits no instruction, but naming the value as an input makes the compiler compute it,
  // and the "memory" clobber makes it assume that memory was read and written. Without this, a
  // result nobody uses could be optimised away along with the measured work.
  asm volatile("" : : "r,m"(value) : "memory");
}
inline void ClobberMemory() { asm volatile("" : : : "memory"); }

namespace internal {

// The counter's starting point is arbitrary, so only the difference between two calls means
// anything.
inline double NowSeconds() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The thread's CPU time in 100 ns units, counted whole so that a difference is exact.
inline unsigned long long ThreadCpuTicks() {
  FILETIME ftCreation, ftExit, ftKernel, ftUser;
  if (!GetThreadTimes(GetCurrentThread(), &ftCreation, &ftExit, &ftKernel, &ftUser)) return 0;
  // The high half is widened to 64 bits before the shift, because shifting a 32-bit value by 32 is
  // undefined.
  const auto ticks = [](const FILETIME& ft) {
    return (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  };
  return ticks(ftKernel) + ticks(ftUser);
}

}  // namespace internal

// Holds one batch. RunInstance makes a new State for each attempt, so times, counters and errors
// from a shorter batch do not leak into the next one.
class State {
 public:
  struct StateIterator {
    State* pState;
    long long cLeft;
    // The range-for asks this before each pass, and the argument is ignored because the iterator
    // carries its own countdown. With 3 iterations it answers true three times, and the fourth
    // call stops the clock. The loop must end through this test for its times to be recorded.
    bool operator!=(const StateIterator&) {
      if (cLeft > 0 && !pState->m_bError) return true;
      pState->StopTimer();
      return false;
    }
    StateIterator& operator++() {
      --cLeft;
      return *this;
    }
    int operator*() const { return 0; }
  };

  State(const std::vector<long long>& args, long long cMaxIterations)
      : m_args(args), m_cMaxIterations(cMaxIterations) {}

  // The clocks start here, so whatever the benchmark function does before its loop is not timed.
  StateIterator begin() {
    StartTimer();
    return StateIterator{this, m_cMaxIterations};
  }
  StateIterator end() { return StateIterator{this, 0}; }

  // An index beyond the instance's arguments reads as 0 rather than out of bounds.
  long long range(size_t i = 0) const { return i < m_args.size() ? m_args[i] : 0; }
  // Iterations completed: as the library, the full count once the loop has ended.
  long long iterations() const { return m_bLoopDone ? m_cMaxIterations : 0; }
  // Adds up over the batch, so it is meant to be called once in each iteration; RunInstance
  // divides the sum by the iteration count.
  void SetIterationTime(double dSeconds) { m_dManualSeconds += dSeconds; }
  // The first message stands and later ones are dropped. This does not leave the loop: the current
  // pass runs to its end, and the next loop test stops it.
  void SkipWithError(const char* pszMessage) {
    if (!m_bError) m_error = pszMessage != NULL ? pszMessage : "";
    m_bError = true;
  }
  // Takes the total for the whole batch, not for one iteration, since the rate is this number over
  // the batch's seconds. Calculate it from iterations() only after the loop, because that returns
  // 0 until then.
  void SetItemsProcessed(long long cItems) { m_cItems = cItems; }
  void SetBytesProcessed(long long cBytes) { m_cBytes = cBytes; }
  void SetLabel(const std::string& label) { m_label = label; }

  UserCounters counters;

  // ---- for the runner
  bool Failed() const { return m_bError; }
  const std::string& Error() const { return m_error; }
  double WallSeconds() const { return m_dWallSeconds; }
  double CpuSeconds() const { return m_dCpuSeconds; }
  double ManualSeconds() const { return m_dManualSeconds; }
  long long Items() const { return m_cItems; }
  long long Bytes() const { return m_cBytes; }
  const std::string& Label() const { return m_label; }

 private:
  void StartTimer() {
    m_dWallStart = internal::NowSeconds();
    m_cpuStart = internal::ThreadCpuTicks();
  }
  void StopTimer() {
    // Once a loop has completed, a second loop in the same function leaves the first one's times
    // in place.
    if (m_bLoopDone) return;
    m_dWallSeconds = internal::NowSeconds() - m_dWallStart;
    // The ticks are subtracted as integers and only then scaled: 5000000 ticks of 100 ns make 0.5
    // s.
    m_dCpuSeconds = static_cast<double>(internal::ThreadCpuTicks() - m_cpuStart) * 1e-7;
    // After an error the loop does not count as done, so iterations() stays 0.
    m_bLoopDone = !m_bError;
  }

  const std::vector<long long> m_args;
  const long long m_cMaxIterations;
  bool m_bLoopDone = false;
  bool m_bError = false;
  std::string m_error;
  std::string m_label;
  double m_dWallStart = 0.;
  unsigned long long m_cpuStart = 0;
  double m_dWallSeconds = 0., m_dCpuSeconds = 0., m_dManualSeconds = 0.;
  long long m_cItems = 0, m_cBytes = 0;
};

namespace internal {

// Describes one registered benchmark. The setters return this, so they can be chained onto the
// registering macro; nothing runs until RunSpecifiedBenchmarks walks the registry.
class Benchmark {
 public:
  Benchmark(std::string name, std::function<void(State&)> function)
      : m_name(std::move(name)), m_function(std::move(function)) {}

  // Calls accumulate: Arg(8)->Arg(64) gives two instances of one argument each, while one Args
  // call gives a single instance with several.
  Benchmark* Arg(long long x) {
    m_argSets.push_back({x});
    return this;
  }
  Benchmark* Args(const std::vector<long long>& args) {
    m_argSets.push_back(args);
    return this;
  }
  Benchmark* ArgName(const std::string& name) {
    m_argNames = {name};
    return this;
  }
  Benchmark* ArgNames(const std::vector<std::string>& names) {
    m_argNames = names;
    return this;
  }
  Benchmark* Unit(TimeUnit eUnit) {
    m_eUnit = eUnit;
    return this;
  }
  Benchmark* UseManualTime() {
    m_bManualTime = true;
    return this;
  }
  Benchmark* UseRealTime() {
    m_bRealTime = true;
    return this;
  }
  // A count above 0 makes RunInstance run exactly one batch of that size and ignore the minimum
  // time.
  Benchmark* Iterations(long long cIterations) {
    m_cFixedIterations = cIterations;
    return this;
  }
  Benchmark* MinTime(double dSeconds) {
    m_dMinTime = dSeconds;
    return this;
  }

  // Every instance: the name with its arguments, and the arguments.
  std::vector<std::pair<std::string, std::vector<long long>>> Instances() const {
    std::vector<std::pair<std::string, std::vector<long long>>> instances;
    if (m_argSets.empty()) instances.push_back({m_name, {}});
    for (const std::vector<long long>& args : m_argSets) {
      std::string name = m_name;
      // Arguments 64 and 32 named "w" and "h" turn BM_Copy into "BM_Copy/w:64/h:32"; an argument
      // without a name adds only its number. The command line's filter is matched against this
      // full name.
      for (size_t i = 0; i < args.size(); ++i) {
        name += "/";
        if (i < m_argNames.size() && !m_argNames[i].empty()) name += m_argNames[i] + ":";
        name += std::to_string(args[i]);
      }
      instances.push_back({name, args});
    }
    return instances;
  }

  const std::function<void(State&)>& Function() const { return m_function; }
  TimeUnit Unit() const { return m_eUnit; }
  bool ManualTime() const { return m_bManualTime; }
  bool RealTime() const { return m_bRealTime; }
  long long FixedIterations() const { return m_cFixedIterations; }
  double MinTime() const { return m_dMinTime; }

 private:
  const std::string m_name;
  const std::function<void(State&)> m_function;
  std::vector<std::vector<long long>> m_argSets;
  std::vector<std::string> m_argNames;
  TimeUnit m_eUnit = kNanosecond;
  bool m_bManualTime = false;
  bool m_bRealTime = false;
  long long m_cFixedIterations = 0;
  double m_dMinTime = -1.;   // below 0: the command line's (or the default)
};

// A function-local static is built on first use, so registrations from static initialisers in
// several source files find it ready whatever their order. Holding pointers keeps each Benchmark's
// address valid when the vector grows.
inline std::vector<std::unique_ptr<Benchmark>>& Registry() {
  static std::vector<std::unique_ptr<Benchmark>> registry;
  return registry;
}

inline Benchmark* Register(std::string name, std::function<void(State&)> function) {
  Registry().emplace_back(new Benchmark(std::move(name), std::move(function)));
  return Registry().back().get();
}

struct Options {
  std::string filter = ".";   // a leading '-' runs what does not match the rest
  double dMinTime = 0.5;
};

inline Options& CommandLine() {
  static Options options;
  return options;
}

inline const char* UnitName(TimeUnit eUnit) {
  switch (eUnit) {
    case kNanosecond: return "ns";
    case kMicrosecond: return "us";
    case kMillisecond: return "ms";
    default: return "s";
  }
}

inline double UnitsPerSecond(TimeUnit eUnit) {
  switch (eUnit) {
    case kNanosecond: return 1e9;
    case kMicrosecond: return 1e6;
    case kMillisecond: return 1e3;
    default: return 1.;
  }
}

// A time as the library prints it: whole units from 1000 on, else three digits.
inline std::string TimeText(double dValue, TimeUnit eUnit) {
  char szText[64];
  snprintf(szText, sizeof szText, dValue >= 1000 ? "%.0f %s" : "%.3g %s", dValue,
           UnitName(eUnit));
  return szText;
}

// 1234567 as "1.23457M", as the library prints counters.
inline std::string HumanReadable(double dValue, double dOneK) {
  static const char* const kPrefixes[] = {"", "k", "M", "G", "T", "P"};
  int nPrefix = 0;
  // Stopping at 5 keeps the index within the six prefixes, so larger values simply keep more
  // digits before "P". Values below one step, negative ones included, get no prefix.
  while (dValue >= dOneK && nPrefix < 5) {
    dValue /= dOneK;
    ++nPrefix;
  }
  char szText[64];
  snprintf(szText, sizeof szText, "%.6g%s", dValue, kPrefixes[nPrefix]);
  return szText;
}

// The one measure of a batch's length: it decides whether the batch grows and feeds both the Time
// column and the rates.
inline double SecondsOf(const Benchmark& bench, const State& state) {
  if (bench.ManualTime()) return state.ManualSeconds();
  return state.WallSeconds();
}

// Runs the whole benchmark function once per batch, setup included, and reports only the last
// batch.
inline void RunInstance(const Benchmark& bench, const std::string& name,
                        const std::vector<long long>& args) {
  const double dMinTime = bench.MinTime() >= 0 ? bench.MinTime() : CommandLine().dMinTime;
  long long cIterations = bench.FixedIterations() > 0 ? bench.FixedIterations() : 1;
  std::unique_ptr<State> pState;
  for (;;) {
    pState.reset(new State(args, cIterations));
    bench.Function()(*pState);
    if (pState->Failed() || bench.FixedIterations() > 0) break;
    const double dSeconds = SecondsOf(bench, *pState);
    // The cap is tested before growing, so the final batch may exceed 1000000000 iterations. A
    // minimum time of 0 is met by the very first batch.
    if (dSeconds >= dMinTime || cIterations >= 1000000000LL) break;
    // Aim at 1.4 times the minimum, at most ten times the last batch, as the library does.
    const double dFactor = dSeconds <= dMinTime / 10 ? 10. : dMinTime * 1.4 / dSeconds;
    // With a 0.5 s minimum, 1000 iterations in 0.02 s grow tenfold to 10000; if those take 0.2 s,
    // the factor 0.7 / 0.2 = 3.5 gives about 35000. The + 1 ensures growth where truncation would
    // undo it: 1 iteration of 0.4 s times 1.75 truncates to 1, so 2 are run.
    cIterations = std::max(cIterations + 1, static_cast<long long>(cIterations * dFactor));
  }
  const State& state = *pState;
  if (state.Failed()) {
    printf("%-52s ERROR OCCURRED: '%s'\n", name.c_str(), state.Error().c_str());
    fflush(stdout);
    return;
  }
  const double dIterations = static_cast<double>(cIterations);
  const double dSeconds = SecondsOf(bench, state);
  const double dUnits = UnitsPerSecond(bench.Unit());
  std::string line;
  char szText[160];
  // A very long name is cut to fit the buffer; the rates, counters and label are appended to the
  // string afterwards and have no such limit.
  snprintf(szText, sizeof szText, "%-52s %13s %13s %10lld", name.c_str(),
           TimeText(dSeconds * dUnits / dIterations, bench.Unit()).c_str(),
           TimeText(state.CpuSeconds() * dUnits / dIterations, bench.Unit()).c_str(),
           cIterations);
  line = szText;
  // The test on the seconds avoids dividing by zero, for example when manual time was chosen but
  // not set. 3145728 bytes in 2 s print as "1.5M/s", in steps of 1024.
  if (state.Bytes() > 0 && dSeconds > 0) {
    line += " bytes_per_second=" + HumanReadable(state.Bytes() / dSeconds, 1024) + "/s";
  }
  if (state.Items() > 0 && dSeconds > 0) {
    line += " items_per_second=" + HumanReadable(state.Items() / dSeconds, 1000) + "/s";
  }
  for (const auto& entry : state.counters) {
    const Counter& counter = entry.second;
    double dValue = counter.value;
    if (counter.flags & Counter::kIsIterationInvariant) dValue *= dIterations;
    if (counter.flags & Counter::kAvgIterations) dValue /= dIterations;
    if (counter.flags & Counter::kIsRate) dValue = dSeconds > 0 ? dValue / dSeconds : 0.;
    line += " " + entry.first + "=" + HumanReadable(dValue, counter.oneK);
    if (counter.flags & Counter::kIsRate) line += "/s";
  }
  if (!state.Label().empty()) line += " " + state.Label();
  printf("%s\n", line.c_str());
  fflush(stdout);
}

}  // namespace internal

// Arguments are only read, not removed from argv. An unknown one is reported on stderr and the run
// goes on.
inline void Initialize(int* pargc, char** argv) {
  internal::Options& options = internal::CommandLine();
  for (int i = 1; i < *pargc; ++i) {
    const char* pszArg = argv[i];
    static const char kFilter[] = "--benchmark_filter=";
    static const char kMinTime[] = "--benchmark_min_time=";
    // sizeof counts the terminating zero, so subtracting 1 gives the prefix length, and the same
    // offset leads to the value after the "=".
    if (strncmp(pszArg, kFilter, sizeof kFilter - 1) == 0) {
      options.filter = pszArg + sizeof kFilter - 1;
    } else if (strncmp(pszArg, kMinTime, sizeof kMinTime - 1) == 0) {
      options.dMinTime = atof(pszArg + sizeof kMinTime - 1);   // a trailing "s" is ignored
    } else {
      fprintf(stderr, "unknown argument: %s\n", pszArg);
    }
  }
}

// Returns how many instances passed the filter, including those that ended in an error. Call
// Initialize first, or the default options apply.
inline size_t RunSpecifiedBenchmarks() {
  const internal::Options& options = internal::CommandLine();
  const bool bNegative = !options.filter.empty() && options.filter[0] == '-';
  // A malformed expression throws std::regex_error here, before anything is printed.
  const std::regex filter(bNegative ? options.filter.substr(1) : options.filter);
  printf("%-52s %13s %13s %10s\n", "Benchmark", "Time", "CPU", "Iterations");
  printf("%s\n", std::string(92, '-').c_str());
  size_t cRun = 0;
  for (const auto& pBench : internal::Registry()) {
    for (const auto& instance : pBench->Instances()) {
      // The search matches anywhere in the name. With the filter "-Copy", "BM_Copy/64" is found,
      // which equals bNegative, so it is passed over; "BM_Fill/64" is not found and runs.
      if (std::regex_search(instance.first, filter) == bNegative) continue;
      internal::RunInstance(*pBench, instance.first, instance.second);
      ++cRun;
    }
  }
  return cRun;
}

inline void Shutdown() {}

}  // namespace benchmark

#define BENCHMARK_NAME_CAT2(a, b) a##b
#define BENCHMARK_NAME_CAT(a, b) BENCHMARK_NAME_CAT2(a, b)
#define BENCHMARK_UNIQUE(name) BENCHMARK_NAME_CAT(name, __LINE__)

// The variable exists only so that its initialiser calls Register before main. The macro ends
// without a semicolon, which lets calls such as ->Arg(8) follow it.
#define BENCHMARK(function)                                                          \
  static ::benchmark::internal::Benchmark* BENCHMARK_UNIQUE(benchmark_registered_) = \
      ::benchmark::internal::Register(#function, function)

// The extra arguments are pasted into a lambda without captures, so they are evaluated anew for
// each batch. At least one is required, or the call would end in a stray comma.
#define BENCHMARK_CAPTURE(function, test_case_name, ...)                              \
  static ::benchmark::internal::Benchmark* BENCHMARK_UNIQUE(benchmark_registered_) =  \
      ::benchmark::internal::Register(#function "/" #test_case_name,                  \
                                      [](::benchmark::State& st) { function(st, __VA_ARGS__); })

// The closing redeclaration of main takes the semicolon written after the macro. The exit code is
// 0 even when a benchmark reported an error.
#define BENCHMARK_MAIN()                             \
  int main(int argc, char** argv) {                  \
    ::benchmark::Initialize(&argc, argv);            \
    ::benchmark::RunSpecifiedBenchmarks();           \
    ::benchmark::Shutdown();                         \
    return 0;                                        \
  }                                                  \
  int main(int, char**)
