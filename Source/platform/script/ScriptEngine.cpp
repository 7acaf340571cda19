/*
 * Runs scripts on Duktape and exchanges values with them as JSON text. A ScriptVirtualMachine owns
 * one heap, and each ScriptContext is a Duktape thread on it with its own globals, kept reachable
 * through the global stash. setFunction publishes a C function that carries a pointer to the
 * stored std::function; callNative follows that pointer when a script calls it. A context shares
 * ownership of its machine, so the heap outlives its contexts. The helpers have to leave the value
 * stack balanced, because it persists between calls.
 */
#include "vorlen/platform/script/ScriptEngine.hpp"

#include "vorlen/platform/JsonLimits.hpp"
#include "vorlen/platform/Log.hpp"

#include <duktape.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <optional>

namespace vorlen {
namespace {

// A hidden symbol, so ordinary property access from a script does not reach the native pointer.
constexpr const char* nativeKey = DUK_HIDDEN_SYMBOL("vorlenNative");

// Duktape requires that a fatal error handler does not return, hence the abort.
[[noreturn]] void fatal(void*, const char* message)
{
    // The engine cannot go on after a fatal error; say why before stopping.
    Log::write(LogLevel::fault, Log::kitSubsystem, "ScriptEngine",
               std::string("script engine fatal error: ") + (message ? message : "unknown"));
    std::abort();
}

duk_context* asContext(void* p)
{
    return static_cast<duk_context*>(p);
}

// JSON text of the value at `index`, through a protected call so that a cyclic
// value or an engine error cannot unwind through C++ frames.
std::optional<std::string> jsonTextAt(duk_context* ctx, duk_idx_t index)
{
    // Encoding replaces the value on the stack, so it works on a copy. The protected call takes
    // that copy and leaves one value, text or error, which is popped below.
    duk_dup(ctx, index);
    const auto rc = duk_safe_call(
        ctx,
        [](duk_context* c, void*) -> duk_ret_t {
            duk_json_encode(c, -1);
            return 1;
        },
        nullptr, 1, 1);
    std::optional<std::string> out;
    if (rc == DUK_EXEC_SUCCESS && duk_is_string(ctx, -1)) {
        duk_size_t length = 0;
        const char* text = duk_get_lstring(ctx, -1, &length);
        out.emplace(text, length);
    }
    duk_pop(ctx);
    return out;
}

// Gives null for a value that has no JSON text and for text the depth-limited parser discards.
nlohmann::json jsonAt(duk_context* ctx, duk_idx_t index)
{
    auto text = jsonTextAt(ctx, index);
    if (!text)
        return nullptr;
    auto value = parseJsonWithinDepth(*text);
    return value.is_discarded() ? nlohmann::json(nullptr) : value;
}

void pushJson(duk_context* ctx, const nlohmann::json& value)
{
    if (value.is_null()) {
        duk_push_null(ctx);
        return;
    }
    const auto text = value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    duk_push_lstring(ctx, text.data(), text.size());
    const auto rc = duk_safe_call(
        ctx,
        [](duk_context* c, void*) -> duk_ret_t {
            duk_json_decode(c, -1);
            return 1;
        },
        nullptr, 1, 1);
    // A failed call leaves the error on the stack; null takes its place, so exactly one value is
    // pushed either way.
    if (rc != DUK_EXEC_SUCCESS) {
        duk_pop(ctx);
        duk_push_null(ctx);
    }
}

duk_ret_t callNative(duk_context* ctx)
{
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, nativeKey);
    auto* function = static_cast<ScriptContext::NativeFunction*>(duk_get_pointer(ctx, -1));
    // Both helper values must go before the arguments are counted: a call with two arguments would
    // otherwise see four.
    duk_pop_2(ctx);
    if (!function)
        return DUK_RET_ERROR;

    bool failed = false;
    {
        std::vector<nlohmann::json> arguments;
        const auto count = duk_get_top(ctx);
        for (duk_idx_t i = 0; i < count; ++i)
            arguments.push_back(jsonAt(ctx, i));
        nlohmann::json result;
        // A C++ exception must not pass through Duktape's C frames, so it is turned into a script
        // error.
        try {
            result = (*function)(arguments);
        } catch (...) {
            failed = true;
        }
        if (!failed)
            pushJson(ctx, result);
    }
    // The error is raised by the engine after this frame has returned, never across it.
    return failed ? DUK_RET_ERROR : 1;
}

// Shared by all machines, which may run on different threads, hence atomic.
std::atomic<unsigned long long> nextContextKey{1};

} // namespace

std::shared_ptr<ScriptVirtualMachine> ScriptVirtualMachine::create()
{
    duk_context* heap = duk_create_heap(nullptr, nullptr, nullptr, nullptr, fatal);
    if (!heap)
        return nullptr;
    return std::shared_ptr<ScriptVirtualMachine>(new ScriptVirtualMachine(heap));
}

ScriptVirtualMachine::~ScriptVirtualMachine()
{
    duk_destroy_heap(asContext(heap_));
}

std::unique_ptr<ScriptContext> ScriptContext::create(std::shared_ptr<ScriptVirtualMachine> machine)
{
    if (!machine)
        return nullptr;
    duk_context* heap = asContext(machine->heap_);
    // A thread with its own global environment, kept alive from the heap's stash.
    duk_push_thread_new_globalenv(heap);
    duk_context* context = duk_get_context(heap, -1);
    if (!context) {
        duk_pop(heap);
        return nullptr;
    }
    std::string key = "context" + std::to_string(nextContextKey.fetch_add(1));
    duk_push_global_stash(heap);
    duk_dup(heap, -2);
    duk_put_prop_lstring(heap, -2, key.data(), key.size());
    // Drops the stash and the first thread reference; the copy stored in the stash now keeps the
    // thread alive.
    duk_pop_2(heap);
    return std::unique_ptr<ScriptContext>(new ScriptContext(std::move(machine), context, std::move(key)));
}

ScriptContext::ScriptContext(std::shared_ptr<ScriptVirtualMachine> machine, void* context, std::string stashKey)
    : machine_(std::move(machine)), context_(context), stashKey_(std::move(stashKey))
{
}

ScriptContext::~ScriptContext()
{
    duk_context* heap = asContext(machine_->heap_);
    duk_push_global_stash(heap);
    duk_del_prop_lstring(heap, -1, stashKey_.data(), stashKey_.size());
    duk_pop(heap);
    // A full collection frees the thread now rather than at the heap's end.
    duk_gc(heap, 0);
}

void ScriptContext::setFunction(const std::string& globalName, int argumentCount, NativeFunction function)
{
    // On the heap, so the address given to Duktape stays the same when the holder moves into the
    // map.
    auto holder = std::make_unique<NativeFunction>(std::move(function));
    duk_context* ctx = asContext(context_);
    // With a fixed count Duktape pads or trims the arguments: for a count of 2, a call f(7)
    // arrives as 7 and null. A negative count passes on whatever the script gave.
    duk_push_c_function(ctx, callNative, argumentCount < 0 ? DUK_VARARGS : argumentCount);
    duk_push_pointer(ctx, holder.get());
    duk_put_prop_string(ctx, -2, nativeKey);
    duk_put_global_lstring(ctx, globalName.data(), globalName.size());
    functions_[globalName] = std::move(holder);
}

ScriptContext::Result ScriptContext::evaluate(const std::string& script)
{
    duk_context* ctx = asContext(context_);
    Result result;
    // Success and failure both leave one value on the stack, the result or the error, and the pop
    // at the end removes it.
    if (duk_peval_lstring(ctx, script.data(), script.size()) != 0) {
        duk_size_t length = 0;
        const char* text = duk_safe_to_lstring(ctx, -1, &length);
        result.error.assign(text ? text : "", text ? length : 0);
    } else {
        result.ok = true;
        result.value = jsonAt(ctx, -1);
    }
    duk_pop(ctx);
    return result;
}

} // namespace vorlen
