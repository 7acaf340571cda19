#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vorlen {

// A small embeddable script engine in place of the phone's: virtual machines,
// contexts with their own global objects, native functions and evaluation.
// An object is used from one thread at a time.
class ScriptVirtualMachine {
public:
    // Nothing when the engine cannot make one.
    static std::shared_ptr<ScriptVirtualMachine> create();
    ~ScriptVirtualMachine();
    ScriptVirtualMachine(const ScriptVirtualMachine&) = delete;
    ScriptVirtualMachine& operator=(const ScriptVirtualMachine&) = delete;

private:
    friend class ScriptContext;
    explicit ScriptVirtualMachine(void* heap) : heap_(heap) {}
    void* heap_;
};

class ScriptContext {
public:
    // Arguments arrive as JSON values (undefined and functions as null); the result goes back to the script.
    using NativeFunction = std::function<nlohmann::json(const std::vector<nlohmann::json>& arguments)>;

    struct Result {
        bool ok = false;
        nlohmann::json value; // the script's value as JSON, null when it has none
        std::string error;    // the script's error text when !ok
    };

    // A context with a fresh global object inside the machine; nothing when it cannot be made.
    static std::unique_ptr<ScriptContext> create(std::shared_ptr<ScriptVirtualMachine> machine);
    ~ScriptContext();
    ScriptContext(const ScriptContext&) = delete;
    ScriptContext& operator=(const ScriptContext&) = delete;

    void setName(std::string name) { name_ = std::move(name); }
    const std::string& name() const { return name_; }
    // Whether developer tools may attach; this engine offers none, so it is only kept.
    void setInspectable(bool on) { inspectable_ = on; }
    bool inspectable() const { return inspectable_; }

    // Sets a global property to a native function taking `argumentCount` arguments.
    void setFunction(const std::string& globalName, int argumentCount, NativeFunction function);
    Result evaluate(const std::string& script);

private:
    ScriptContext(std::shared_ptr<ScriptVirtualMachine> machine, void* context, std::string stashKey);

    std::shared_ptr<ScriptVirtualMachine> machine_;
    void* context_;
    std::string stashKey_;
    std::string name_;
    bool inspectable_ = false;
    std::map<std::string, std::unique_ptr<NativeFunction>> functions_;
};

} // namespace vorlen
