// Reading a library document straight into records against nlohmann::json
// parsing the same bytes into its DOM. The document's path comes from the
// environment (VMQ_BENCH_LIBRARY), written by bench/make_library.py.

#include "json/codec.h"
#include "records/library.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// Both benchmarks borrow one in-memory copy of the document, loaded on the first call and kept
// until exit. Each asks for it before its timing loop, so reading the file stays out of the
// figures. Every pass then parses the whole text anew.
const std::string& document() {
    static const std::string text = [] {
        const char* path = std::getenv("VMQ_BENCH_LIBRARY");
        if (path == nullptr) {
            std::cerr << "json_bench: set VMQ_BENCH_LIBRARY to a library document\n";
            std::exit(2);
        }
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }();
    return text;
}

void ours(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto library = vmq::json::read_json<vmq::Library>(text);
        if (!library.ok()) {
            // SkipWithError only marks the run as failed; the return is what leaves the loop.
            state.SkipWithError(library.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(library.value().games.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void peer(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        // Malformed text throws here instead of returning an error. Freeing the DOM at the end of
        // each pass is timed too, as freeing the records is in ours.
        auto dom = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(dom.size());
    }
    // Ten passes over 3,000,000 bytes count as 30,000,000, from which the library derives bytes
    // per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

} // namespace

BENCHMARK(ours)->Name("json_read/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(peer)->Name("json_read/nlohmann")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
