// probes_random.cpp - the child's side of the sampled checks: a function
// called on a drawn sample, in order or backwards, each call twice; and the
// same sample called from several threads at once.
#include <algorithm>
#include <atomic>
#include <bit>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "host/arguments.h"
#include "host/random_checks.h"
#include "host/sampling.h"
#include "probe.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace addinhost {

namespace {

using nlohmann::json;

// Announces each call's step with the sample set it calls.
ProbeSend WithSample(const ProbeSend& send, std::size_t sample) {
  // The returned callable keeps a reference to send, so send must outlive it. Only messages with a
  // "step" key get the sample index added; results and errors pass through unchanged.
  return [&send, sample](const json& m) {
    json tagged = m;
    if (tagged.contains("step")) {
      tagged["sample"] = sample;
    }
    send(tagged);
  };
}

// Calls each sample twice in a row and keeps both findings, visiting the samples backwards when
// reverse is set.
std::vector<CallFinding> SampleCalls(const CatalogueRow& row,
                                     const std::vector<std::vector<Argument>>& sample, bool reverse,
                                     const ProbeSend& send) {
  // Sample i always lands in slots 2i and 2i+1, whatever the visiting order. With 3 samples and
  // reverse set, the first pass has n=0 and i=2, which fills slots 4 and 5.
  std::vector<CallFinding> out(2 * sample.size());
  for (std::size_t n = 0; n < sample.size(); ++n) {
    const std::size_t i = reverse ? sample.size() - 1 - n : n;
    const ProbeSend tagged = WithSample(send, i);
    out[2 * i] = CallRow(row, sample[i], tagged);
    out[2 * i + 1] = CallRow(row, sample[i], tagged);
  }
  return out;
}

// One thread's passes; the first difference it sees, if any.
struct Worker {
  // These four pointers refer to data that ThreadCalls owns and keeps alive until every thread has
  // been joined.
  const CatalogueRow* row = nullptr;
  const std::vector<std::vector<Argument>>* sample = nullptr;
  const std::vector<CallFinding>* alone = nullptr;
  std::atomic<std::uint32_t>* waiting = nullptr;
  std::uint32_t index = 0;
  std::uint32_t threads = 0;
  // calls counts the calls made. differs, at and found record the first result that did not match
  // alone; error holds the text of a caught exception.
  std::uint32_t rounds = 0;
  std::size_t calls = 0;
  bool differs = false;
  std::size_t at = 0;
  CallFinding found;
  std::string error;

  void Run() {
    // All threads start calling together, so that their calls overlap.
    waiting->fetch_sub(1);
    while (waiting->load() > 0) {
      std::this_thread::yield();
    }
    // Messages are dropped during the concurrent calls, because step messages from several threads
    // at once would interleave.
    const ProbeSend quiet = [](const json& /*message*/) {};
    const std::size_t n = sample->size();
    try {
      for (std::uint32_t r = 0; r < rounds && !differs; ++r) {
        for (std::size_t j = 0; j < n; ++j) {
          // Each thread starts at a different sample, index*n/threads. With n=10 and threads=4,
          // the threads start at samples 0, 2, 5 and 7 and then wrap round modulo n.
          const std::size_t i = (j + index * n / threads) % n;
          const CallFinding c = CallRow(*row, (*sample)[i], quiet);
          ++calls;
          // Each result is compared with the single-threaded result for the same sample. The break
          // ends this round, and differs ends the outer loop.
          if (!SameResult(c, (*alone)[i])) {
            differs = true;
            at = i;
            found = c;
            break;
          }
        }
      }
    } catch (const std::exception& e) {
      // The exception is kept as text because it cannot cross the thread boundary. ThreadCalls
      // rethrows it after the join.
      error = e.what();
    }
  }
};

#ifdef _WIN32
// Adapts Worker::Run to the Win32 thread entry signature.
DWORD WINAPI RunWorker(LPVOID worker) {
  static_cast<Worker*>(worker)->Run();
  return 0;
}
#endif

// Each thread gets a pointer to its Worker, so workers must not be resized while the threads run.
// The function returns only after every thread has finished.
void RunWorkers(std::vector<Worker>& workers) {
#ifdef _WIN32
  std::vector<HANDLE> handles;
  handles.reserve(workers.size());
  for (Worker& w : workers) {
    const HANDLE h = CreateThread(nullptr, 0, RunWorker, &w, 0, nullptr);
    if (h == nullptr) {
      throw std::runtime_error("no thread: error " + std::to_string(GetLastError()));
    }
    handles.push_back(h);
  }
  WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, INFINITE);
  for (const HANDLE h : handles) {
    CloseHandle(h);
  }
#else
  std::vector<std::thread> threads;
  threads.reserve(workers.size());
  for (Worker& w : workers) {
    threads.emplace_back([&w] { w.Run(); });
  }
  for (std::thread& t : threads) {
    t.join();
  }
#endif
}

ThreadFinding ThreadCalls(const CatalogueRow& row, const std::vector<std::vector<Argument>>& sample,
                          std::uint32_t threads, std::uint32_t rounds, const ProbeSend& send) {
  // Reference results come first, one call per sample on this thread, each announced with its
  // sample index.
  std::vector<CallFinding> alone(sample.size());
  for (std::size_t i = 0; i < sample.size(); ++i) {
    alone[i] = CallRow(row, sample[i], WithSample(send, i));
  }
  send({{"step", Latin1ToUtf8(row.exportName.text) + " from " + std::to_string(threads) +
                     " threads at once"},
        {"buffer", 0}});
  // The counter starts at the thread count, so the barrier opens only once every worker has
  // decremented it.
  std::atomic<std::uint32_t> waiting{threads};
  std::vector<Worker> workers(threads);
  for (std::uint32_t t = 0; t < threads; ++t) {
    workers[t].row = &row;
    workers[t].sample = &sample;
    workers[t].alone = &alone;
    workers[t].waiting = &waiting;
    workers[t].index = t;
    workers[t].threads = threads;
    workers[t].rounds = rounds;
  }
  // With an empty sample no thread starts, and the finding reports zero calls and no difference.
  if (!sample.empty()) {
    RunWorkers(workers);
  }
  ThreadFinding f;
  // The calls of all workers are summed, and any worker's error is rethrown. Only the
  // lowest-indexed worker that saw a difference is reported.
  for (const Worker& w : workers) {
    if (!w.error.empty()) {
      throw std::runtime_error(w.error);
    }
    f.calls += w.calls;
    if (w.differs && !f.differs) {
      f.differs = true;
      f.sample = w.at;
      f.thread = w.index;
      f.alone = alone[w.at];
      f.found = w.found;
    }
  }
  return f;
}

}  // namespace

// The numbers are compared by their bit pattern, not with ==. So 0.0 and -0.0 count as different
// results, and two NaNs with the same bits count as equal.
bool SameResult(const CallFinding& a, const CallFinding& b) {
  return a.textResult == b.textResult && a.stored == b.stored &&
         std::bit_cast<std::uint64_t>(a.number) == std::bit_cast<std::uint64_t>(b.number) &&
         a.text.text == b.text.text && a.text.terminated == b.text.terminated;
}

void ExecuteSampleProbe(const ProbeRequest& request, const CatalogueReading& reading,
                        const ProbeSend& send) {
  const CatalogueRow& row = reading.rows[request.function];
  // An export that did not resolve has no entry point to call, so the request fails before any
  // sample is drawn.
  if (row.entry == nullptr) {
    throw std::invalid_argument("export " + Latin1ToUtf8(row.exportName.text) +
                                " does not resolve");
  }
  const auto sample = DrawSample(row.kinds, request.seed, request.iterations);
  if (request.kind == ProbeKind::kSample) {
    send({{"result", SampleCalls(row, sample, request.reverse, send)}});
  } else {
    // A thread count or round count of 0 is raised to 1.
    send({{"result", ThreadCalls(row, sample, std::max(request.threads, 1U),
                                 std::max(request.rounds, 1U), send)}});
  }
}

void to_json(json& j, const ThreadFinding& t) {
  j = {{"calls", t.calls},   {"differs", t.differs}, {"sample", t.sample},
       {"thread", t.thread}, {"alone", t.alone},     {"found", t.found}};
}
void from_json(const json& j, ThreadFinding& t) {
  // json::at throws if a key is missing, so every field written by to_json must be present.
  t.calls = j.at("calls").get<std::size_t>();
  t.differs = j.at("differs").get<bool>();
  t.sample = j.at("sample").get<std::size_t>();
  t.thread = j.at("thread").get<std::uint32_t>();
  t.alone = j.at("alone").get<CallFinding>();
  t.found = j.at("found").get<CallFinding>();
}

}  // namespace addinhost
