/*
 * Runs small scripts through the engine and checks what crosses the border between script and
 * native code. A machine is created first and contexts are made from it; evaluating a script gives
 * a result with a flag, a JSON value and an error text. Native functions are registered on a
 * context before a script calls them, and their arguments and return values travel as JSON too.
 */
#include "vorlen/platform/script/ScriptEngine.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <vector>

using namespace vorlen;
using json = nlohmann::json;

TEST(ScriptEngine, EvaluatesScriptsAndGivesTheirValueAsJson)
{
    auto vm = ScriptVirtualMachine::create();
    ASSERT_TRUE(vm);
    auto context = ScriptContext::create(vm);
    ASSERT_TRUE(context);
    auto r = context->evaluate("(function () { var a = [1, 2]; a.push({k: 'v'}); return a; })()");
    ASSERT_TRUE(r.ok) << r.error;
    // Compares parsed JSON, so spacing and text form do not matter.
    EXPECT_EQ(r.value, json::parse(R"([1,2,{"k":"v"}])"));
    EXPECT_EQ(context->evaluate("undefined").value, nullptr);
}

TEST(ScriptEngine, ScriptErrorsAreReportedNotFatal)
{
    auto vm = ScriptVirtualMachine::create();
    auto context = ScriptContext::create(vm);
    auto r = context->evaluate("throw new Error('boom')");
    // A thrown error and a syntax error both come back in the result, so callers must look at ok.
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("boom"), std::string::npos);
    EXPECT_FALSE(context->evaluate("this is not a script").ok);
    // A cyclic value has no JSON form; it reads as null rather than failing.
    auto cyclic = context->evaluate("var o = {}; o.self = o; o");
    EXPECT_TRUE(cyclic.ok);
    EXPECT_EQ(cyclic.value, nullptr);
}

TEST(ScriptEngine, NativeFunctionsReceiveArgumentsAndReturnValues)
{
    auto vm = ScriptVirtualMachine::create();
    auto context = ScriptContext::create(vm);
    std::vector<json> seen;
    // The lambda fills seen by reference, so this function may be called only while that vector
    // lives.
    context->setFunction("__dispatch", 3, [&](const std::vector<json>& args) {
        seen = args;
        return json(nullptr);
    });
    context->setFunction("twice", 1, [](const std::vector<json>& args) { return json(args.at(0).get<int>() * 2); });
    // A C++ exception must reach the script as one it can catch; the try block below proves it.
    context->setFunction("fails", 0, [](const std::vector<json>&) -> json { throw std::runtime_error("x"); });
    // The result is the value of the last expression, hence 42 from twice(21) and not the null
    // from the first call.
    auto r = context->evaluate("__dispatch('noop', 'tick', [1]); twice(21)");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value, 42);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "noop");
    EXPECT_EQ(seen[2], json::array({1}));
    auto caught = context->evaluate("try { fails(); 'no' } catch (e) { 'caught' }");
    EXPECT_EQ(caught.value, "caught");
}

TEST(ScriptEngine, ContextsOfOneMachineHaveSeparateGlobals)
{
    auto vm = ScriptVirtualMachine::create();
    auto a = ScriptContext::create(vm);
    auto b = ScriptContext::create(vm);
    a->evaluate("var shared = 1");
    EXPECT_EQ(a->evaluate("typeof shared").value, "number");
    EXPECT_EQ(b->evaluate("typeof shared").value, "undefined");
    // Dropping one context must leave the other usable, and the machine must still be able to make
    // a new one.
    a.reset();
    EXPECT_TRUE(b->evaluate("1 + 1").ok);
    a = ScriptContext::create(vm);
    a->setName("VorlenJS: x");
    EXPECT_EQ(a->name(), "VorlenJS: x");
}
