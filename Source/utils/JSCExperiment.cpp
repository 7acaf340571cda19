#include "vorlen/utils/JSCExperiment.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/Paths.hpp"
#include "vorlen/platform/SerialWorker.hpp"
#include "vorlen/platform/script/ScriptEngine.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/MemoryMonitor.hpp"
#include "vorlen/utils/RandomUuid.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>

namespace vorlen {
namespace {

struct Entry {
    std::shared_ptr<ScriptVirtualMachine> machine;
    std::unique_ptr<ScriptContext> context; // released before its machine
    std::unique_ptr<Timer> timer;
};

// The registry and the loop its timers are scheduled on. That loop is never run,
// as the benchmark's worker never runs its own, so the timers' empty actions never fire.
struct Registry {
    std::mutex lock;
    std::map<std::string, Entry> contexts;
    asio::io_context timerLoop;
};

Registry& registry()
{
    static Registry r;
    return r;
}

std::atomic<std::int64_t> ticks{0};

std::string format(const char* spec, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, spec, value);
    return buffer;
}

std::string isoTimestamp()
{
    const std::time_t seconds = static_cast<std::time_t>(Clock::wallMillis() / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

void appendToLogFile(const std::string& line)
{
    std::error_code ec;
    const auto path = JSCExperiment::logFilePath();
    if (path.empty())
        return;
    if (std::filesystem::exists(path, ec)) {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        if (out)
            out << line;
        return;
    }
    // A new file is written whole, through a temporary that takes its place.
    auto temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return;
        out << line;
        if (!out)
            return;
    }
    std::filesystem::rename(temporary, path, ec);
    if (ec)
        std::filesystem::remove(temporary, ec);
}

std::string contextScript(const std::string& id)
{
    // The id goes in as a JSON string literal with every non-ASCII character escaped, so any id reads as one string.
    const auto literal = nlohmann::json(id).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    return "(function () {\n"
           "  var counter = 0;\n"
           "  var state = { id: " +
           literal +
           ", startedAt: Date.now(), notes: [] };\n"
           "  function tick() {\n"
           "    counter += 1;\n"
           "    state.notes.push({ at: Date.now(), n: counter });\n"
           "    if (state.notes.length > 100) { state.notes.shift(); }\n"
           "    __dispatch(\"noop\", \"tick\", [counter]);\n"
           "  }\n"
           "  tick();\n"
           "  if (typeof setInterval === \"function\") { setInterval(tick, 5000); }\n"
           "})();\n";
}

std::int64_t randomTimerId()
{
    static std::mutex m;
    static std::mt19937_64 engine{std::random_device{}()};
    std::lock_guard lock(m);
    return std::uniform_int_distribution<std::int64_t>(1, std::numeric_limits<std::int64_t>::max())(engine);
}

} // namespace

std::filesystem::path JSCExperiment::logFilePath()
{
    try {
        return Paths::documents() / "jsc-spike.log";
    } catch (const std::exception&) {
        return {}; // no documents folder: the file step is skipped
    }
}

void JSCExperiment::jlog(std::string_view message)
{
    Bridge::log(message);
    Log::write(LogLevel::info, "com.vorlen.vorlen", "JSCSpike", message);
    appendToLogFile("[" + isoTimestamp() + "] " + std::string(message) + "\n");
}

std::int64_t JSCExperiment::dispatchedTicks()
{
    return ticks.load();
}

bool JSCExperiment::spawnOne(const std::string& id)
{
    auto& r = registry();
    std::lock_guard lock(r.lock);
    auto machine = ScriptVirtualMachine::create();
    if (!machine)
        return false;
    auto context = ScriptContext::create(machine);
    if (!context)
        return false;
    context->setName("VorlenJS: " + id);
    context->setInspectable(true);
    context->setFunction("__dispatch", 3, [](const std::vector<nlohmann::json>&) {
        ticks.fetch_add(1);
        return nlohmann::json(nullptr);
    });
    context->evaluate(contextScript(id)); // errors of the script are not looked at
    context->setFunction("setInterval", 2,
                         [](const std::vector<nlohmann::json>&) { return nlohmann::json(randomTimerId()); });
    auto timer = std::make_unique<Timer>(r.timerLoop);
    timer->expires_after(seconds(5.0));
    timer->async_wait([](const boost::system::error_code&) {});
    r.contexts.insert_or_assign(id, Entry{std::move(machine), std::move(context), std::move(timer)});
    return true;
}

void JSCExperiment::killAll()
{
    auto& r = registry();
    std::lock_guard lock(r.lock);
    for (auto& [id, entry] : r.contexts)
        entry.timer->cancel();
    const auto n = r.contexts.size();
    r.contexts.clear();
    // Lets the cancelled waits go, so their memory is released with the contexts.
    r.timerLoop.restart();
    r.timerLoop.poll();
    jlog("\U0001F4CA JSCExperiment: killed all " + std::to_string(n) + " contexts");
}

std::int64_t JSCExperiment::aliveCount()
{
    auto& r = registry();
    std::lock_guard lock(r.lock);
    return static_cast<std::int64_t>(r.contexts.size());
}

std::int64_t JSCExperiment::spawn(std::int64_t count)
{
    if (count < 0)
        count = 0; // a negative count creates nothing
    const double baseline = MemoryMonitor::currentMemoryMB();
    jlog("\U0001F9EA JSCExperiment.spawn(" + std::to_string(count) + ") starting; baseline " +
         format("%.1f", baseline) + " MB");
    std::int64_t spawned = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const auto id = "spike-" + randomUuidString().substr(0, 8) + "-" + std::to_string(i);
        if (spawnOne(id))
            ++spawned;
    }
    const double after = MemoryMonitor::currentMemoryMB();
    const double perContext = spawned >= 1 ? (after - baseline) / static_cast<double>(spawned) : 0.0;
    jlog("\U0001F9EA JSCExperiment: spawned " + std::to_string(spawned) + "/" + std::to_string(count) +
         " contexts; total alive " + std::to_string(aliveCount()) + "; mem " + format("%.1f", baseline) + "\u2192" +
         format("%.1f", after) + " MB (" + format("%+.2f", perContext) + " MB/ctx)");
    return spawned;
}

awaitable<nlohmann::json> JSCExperiment::spawnAndMeasure(std::int64_t count, double baselineMB)
{
    const double before = MemoryMonitor::currentMemoryMB();
    const auto spawned = spawn(count);
    co_await sleepFor(seconds(0.5));
    const double after = MemoryMonitor::currentMemoryMB();
    const double perContext = spawned > 0 ? (after - before) / static_cast<double>(spawned) : 0.0;
    nlohmann::json result{{"spawned", spawned},        {"totalAlive", aliveCount()}, {"baselineMB", baselineMB},
                          {"beforeMB", before},        {"afterMB", after},           {"deltaMB", after - before},
                          {"perContextMB", perContext}};
    jlog("\U0001F4CA JSCExperiment.spawnAndMeasure: " + result.dump());
    co_return result;
}

awaitable<void> JSCExperiment::benchmark()
{
    killAll();
    std::error_code ec;
    if (auto path = logFilePath(); !path.empty())
        std::filesystem::remove(path, ec);
    co_await sleepFor(seconds(1.0));
    const double baseline = MemoryMonitor::currentMemoryMB();
    jlog("\U0001F9EA JSC-BENCH start; baseline " + format("%.1f", baseline) + " MB; logFile=" + logFilePath().string());
    std::int64_t previous = 0;
    for (std::int64_t target : {1, 5, 10, 25, 50}) {
        const auto n = target - previous;
        if (n > 0) {
            const double before = MemoryMonitor::currentMemoryMB();
            spawn(n);
            co_await sleepFor(seconds(1.0));
            const double after = MemoryMonitor::currentMemoryMB();
            const double cumulative = (after - baseline) / static_cast<double>(target);
            jlog("\U0001F9EA JSC-BENCH wave: target=" + std::to_string(target) +
                 " alive=" + std::to_string(aliveCount()) + " before=" + format("%.1f", before) +
                 "MB after=" + format("%.1f", after) + "MB delta=" + format("%+.1f", after - before) +
                 "MB cumPerCtx=" + format("%.2f", cumulative) + "MB");
            previous = target;
        }
        co_await sleepFor(seconds(2.0));
    }
    const double final = MemoryMonitor::currentMemoryMB();
    jlog("\U0001F9EA JSC-BENCH done; alive=" + std::to_string(aliveCount()) + " final=" + format("%.1f", final) +
         "MB total-delta=" + format("%+.1f", final - baseline) + "MB");
}

namespace {

// The benchmark's one worker thread, whose waits block only it: a run waits for the one before, and the process's
// exit ends a run under way and waits for the thread before the registry goes.
class BenchmarkWorker {
public:
    BenchmarkWorker() { registry(); }
    ~BenchmarkWorker()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            if (running_)
                running_->stop();
        }
        worker_.stop();
    }

    void start()
    {
        worker_.post([this] {
            asio::io_context io;
            {
                std::lock_guard lock(mutex_);
                if (stopping_)
                    return;
                running_ = &io;
            }
            asio::co_spawn(io, JSCExperiment::benchmark(), asio::detached);
            io.run();
            std::lock_guard lock(mutex_);
            running_ = nullptr;
        });
    }

private:
    std::mutex mutex_;
    asio::io_context* running_ = nullptr;
    bool stopping_ = false;
    SerialWorker worker_{"jsc-bench", SerialWorker::AtStop::dropQueued};
};

} // namespace

void JSCExperiment::runBenchmark()
{
    static BenchmarkWorker worker;
    worker.start();
}

void JSCExperiment::maybeAutoBenchmark()
{
    if (std::getenv(std::string(environmentVariable).c_str()) == nullptr)
        return;
    jlog("\U0001F9EA VORLEN_RUN_JSC_BENCH set \u2014 auto-running benchmark in 5s");
    // Nothing cancels the scheduled run; only a process that has taken the variable back again stays out.
    postDelayed(seconds(5.0), [] {
        if (std::getenv(std::string(environmentVariable).c_str()) != nullptr)
            runBenchmark();
    });
}

} // namespace vorlen
