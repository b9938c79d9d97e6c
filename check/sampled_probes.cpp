// sampled_probes.cpp - the child's side of the sampled checks: a function
// called on a drawn sample, in order or backwards, each call twice; and the
// same sample called from several threads at once.
#include <algorithm>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "addin/check/sampling.h"
#include "addin/host/arguments.h"
#include "addin/isolation/process.h"
#include "probes.h"

namespace addin::check {

namespace {

using host::Argument;
using host::CallResult;
using host::CatalogueRow;
using isolation::Channel;

using Sample = std::vector<std::vector<Argument>>;

// Calls the row's resolved entry, typed by the row's kinds.
CallResult CallRow(const CatalogueRow& row, const std::vector<Argument>& args,
                   const host::CallOptions& options) {
  return host::Call(row.entry, row.kinds, args, options);
}

std::vector<CallResult> SampleCalls(const CatalogueRow& row, const Sample& sample, bool reverse,
                                    const Channel& channel) {
  const std::string name = host::Latin1ToUtf8(row.exportName.text);
  // Results are stored by set position, not by call order. A backward run therefore fills the same
  // slots as a forward run.
  std::vector<CallResult> out(2 * sample.size());
  for (std::size_t n = 0; n < sample.size(); ++n) {
    // Backwards, n = 0 calls the last set.
    const std::size_t i = reverse ? sample.size() - 1 - n : n;
    // Announces set i on the channel before its calls, so that a failure during them can be tied
    // to that set. Both calls use the same options.
    const host::CallOptions options = channel.Announcing(name, static_cast<long long>(i));
    out[2 * i] = CallRow(row, sample[i], options);
    out[2 * i + 1] = CallRow(row, sample[i], options);
  }
  return out;
}

// One thread's passes; the first difference it sees, if any.
struct Worker {
  // The calls made, counted until the first difference or the end of all rounds.
  std::size_t calls = 0;
  bool differs = false;
  std::size_t at = 0;
  CallResult found;
  std::string error;

  // Each thread makes rounds passes over the sample. A difference ends the inner loop, and the
  // outer condition then ends the rounds too.
  void Run(const CatalogueRow& row, const Sample& sample, const std::vector<CallResult>& alone,
           std::size_t index, std::size_t threads, std::uint32_t rounds) {
    // Default options with no announcement: the threaded calls do not name a set on the channel.
    const host::CallOptions quiet;
    const std::size_t n = sample.size();
    try {
      for (std::uint32_t r = 0; r < rounds && !differs; ++r) {
        for (std::size_t j = 0; j < n; ++j) {
          // Each thread starts at its own offset. For n = 10 and 4 threads, the threads start at
          // sets 0, 2, 5 and 7.
          const std::size_t i = (j + index * n / threads) % n;
          const CallResult c = CallRow(row, sample[i], quiet);
          ++calls;
          // Compared with the result that the same set gave when it was called alone.
          if (!host::SameResult(c, alone[i])) {
            differs = true;
            at = i;
            found = c;
            break;
          }
        }
      }
    } catch (const std::exception& e) {
      // The exception is caught here so that none escapes the thread. ThreadCalls rethrows it
      // afterwards.
      error = e.what();
    }
  }
};

ThreadFinding ThreadCalls(const CatalogueRow& row, const Sample& sample, std::uint32_t threads,
                          std::uint32_t rounds, const Channel& channel) {
  const std::string name = host::Latin1ToUtf8(row.exportName.text);
  std::vector<CallResult> alone(sample.size());
  for (std::size_t i = 0; i < sample.size(); ++i) {
    // The single-threaded results are computed first, one call per set, announcing each set.
    alone[i] = CallRow(row, sample[i], channel.Announcing(name, static_cast<long long>(i)));
  }
  channel.Step(name + " from " + std::to_string(threads) + " threads at once");
  std::vector<Worker> workers(threads);
  // With an empty sample, Run's modulo by n would divide by zero, so no threads are started.
  if (!sample.empty()) {
    // All threads start calling together, so that their calls overlap.
    std::atomic<std::uint32_t> waiting{threads};
    isolation::RunConcurrently(threads, [&](std::size_t t) {
      // A spin barrier: each thread counts itself in, then waits until every thread has arrived
      // before its first call.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
        std::this_thread::yield();
      }
      workers[t].Run(row, sample, alone, t, threads, rounds);
    });
  }
  ThreadFinding f;
  // Threads are checked in order. The first thread with an error throws. The lowest-numbered
  // thread that saw a difference is the one reported, and calls are summed over all threads.
  for (std::uint32_t t = 0; t < threads; ++t) {
    const Worker& w = workers[t];
    if (!w.error.empty()) {
      throw std::runtime_error(w.error);
    }
    f.calls += w.calls;
    if (w.differs && !f.differs) {
      f.differs = true;
      f.sample = w.at;
      f.thread = t;
      f.alone = alone[w.at];
      f.found = w.found;
    }
  }
  return f;
}

// Uses the seed and iteration count from the payload and the row's kinds, as Info does on the
// parent's side, so both sides draw the same sets.
Sample SampleOf(const isolation::Request& request, const CatalogueRow& row) {
  return DrawSample(row.kinds, request.payload.at("seed").get<std::uint64_t>(),
                    request.payload.at("iterations").get<std::uint32_t>());
}

}  // namespace

void ServeSample(const isolation::Request& request, const Channel& channel) {
  const Opened o = Open(request, channel);
  const CatalogueRow& row = CallableRow(o.reading, request.payload.at("function"));
  // A payload without "reverse" calls the sets forwards.
  channel.Result(
      SampleCalls(row, SampleOf(request, row), request.payload.value("reverse", false), channel));
}

void ServeThreads(const isolation::Request& request, const Channel& channel) {
  const Opened o = Open(request, channel);
  const CatalogueRow& row = CallableRow(o.reading, request.payload.at("function"));
  channel.Result(ThreadCalls(
      row, SampleOf(request, row), std::max(request.payload.at("threads").get<std::uint32_t>(), 1U),
      std::max(request.payload.at("rounds").get<std::uint32_t>(), 1U), channel));
}

}  // namespace addin::check
