//===- DiagnosticsTest.cpp - Diagnostic building and delivery -------------===//

#include "pelmo/IR/BuiltinAttributes.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/Location.h"
#include "pelmo/IR/PelmoContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace pelmo;

namespace {

// Holds plain copies, because the handler only borrows the Diagnostic by reference while the
// checks run after delivery.
struct Captured {
  DiagnosticSeverity severity;
  std::string location;
  std::string message;
  std::vector<std::string> notes;
};

// Gives locations a form that tests can compare: the fixture's `loc` becomes "in.pelmo:4:9". Kinds
// other than file positions and unknown locations all become "other".
std::string describe(Location loc) {
  if (auto file = dyn_cast<FileLineColLoc>(loc))
    return file.getFilename().getValue().str() + ":" +
           std::to_string(file.getLine()) + ":" + std::to_string(file.getColumn());
  return isa<UnknownLoc>(loc) ? "unknown" : "other";
}

class DiagnosticsTest : public ::testing::Test {
protected:
  /// Records every diagnostic emitted while `fn` runs.
  template <typename Fn> std::vector<Captured> capture(Fn &&fn) {
    // The handler writes into this vector by reference, so it must outlive the handler. A
    // diagnostic is recorded only if it is reported before `fn` returns.
    std::vector<Captured> result;
    ScopedDiagnosticHandler handler(&ctx, [&](Diagnostic &diag) {
      Captured c{diag.getSeverity(), describe(diag.getLocation()), diag.str(), {}};
      for (const auto &note : diag.getNotes())
        c.notes.push_back(describe(note->getLocation()) + ": " + note->str());
      result.push_back(std::move(c));
    });
    fn();
    return result;
  }

  // Must stay ahead of `loc`: members are initialised in the order of declaration, and the
  // location is created in this context.
  PelmoContext ctx;
  Location loc = FileLineColLoc::get(&ctx, "in.pelmo", 4, 9);
};

TEST_F(DiagnosticsTest, StreamedArgumentsAreFormattedByKind) {
  Type vec = VectorType::get({16}, Float16Type::get(&ctx));
  Attribute i32Four = IntegerAttr::get(IntegerType::get(&ctx, 32), 4);
  SmallVector<int64_t> dims = {2, 3};
  struct Case {
    const char *what;
    std::function<void(InFlightDiagnostic &)> stream;
    const char *text;
  };
  const Case cases[] = {
      {"type in quotes", [&](InFlightDiagnostic &d) { d << vec; }, "'vector<16xf16>'"},
      {"attribute as printed", [&](InFlightDiagnostic &d) { d << i32Four; }, "4 : i32"},
      {"bool attribute", [&](InFlightDiagnostic &d) { d << BoolAttr::get(&ctx, false); },
       "false"},
      {"string attribute", [&](InFlightDiagnostic &d) { d << StringAttr::get(&ctx, "s"); },
       "\"s\""},
      {"signed", [](InFlightDiagnostic &d) { d << -3 << " " << INT64_MIN; },
       "-3 -9223372036854775808"},
      {"unsigned", [](InFlightDiagnostic &d) { d << 7u << " " << UINT64_MAX; },
       "7 18446744073709551615"},
      {"small integers are numbers", [](InFlightDiagnostic &d) {
         // int8_t is a character type in C++, so an ordinary stream would print it as a character.
         // Here it has to come out as a number, while the 'd' in the next case remains a letter.
         d << int8_t(-5) << " " << uint16_t(65535);
       },
       "-5 65535"},
      {"texts", [](InFlightDiagnostic &d) {
         // The std::string and Twine temporaries die at this semicolon, but the text is read only
         // on delivery, so the diagnostic cannot merely refer to them.
         d << "a" << StringRef("b") << std::string("c") << 'd' << Twine("e") + "f";
       },
       "abcdef"},
      {"list", [&](InFlightDiagnostic &d) { d << ArrayRef<int64_t>(dims); }, "2, 3"},
      {"named attribute is its name",
       [&](InFlightDiagnostic &d) {
         d << NamedAttribute(StringAttr::get(&ctx, "key"), i32Four);
       },
       "key"},
  };
  for (const Case &c : cases) {
    // `diag` is reported by its destructor at the end of this lambda, after the case has streamed
    // into it and while the handler is still registered.
    std::vector<Captured> got = capture([&] {
      InFlightDiagnostic diag = emitError(loc);
      c.stream(diag);
    });
    // ASSERT rather than EXPECT, because got[0] below must not be read when nothing arrived.
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].message, c.text) << c.what;
  }
}

TEST_F(DiagnosticsTest, SeverityLocationAndNotes) {
  Location noteLoc = FileLineColLoc::get(&ctx, "in.pelmo", 1, 1);
  std::vector<Captured> got = capture([&] {
    emitError(loc, "bad thing");
    emitWarning(loc) << "odd";
    emitRemark(UnknownLoc::get(&ctx), "fyi");
    // Kept in a variable so that notes can be added before delivery. The three above are
    // temporaries and are reported at the end of their own statements.
    InFlightDiagnostic diag = emitError(loc) << "with notes";
    diag.attachNote(noteLoc) << "declared here";
    // Without a location of its own, the note takes that of its diagnostic, here 4:9.
    diag.attachNote() << "same place";
  });
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].severity, DiagnosticSeverity::Error);
  EXPECT_EQ(got[0].location, "in.pelmo:4:9");
  EXPECT_EQ(got[0].message, "bad thing");
  EXPECT_EQ(got[1].severity, DiagnosticSeverity::Warning);
  EXPECT_EQ(got[2].severity, DiagnosticSeverity::Remark);
  EXPECT_EQ(got[2].location, "unknown");
  EXPECT_EQ(got[3].notes, (std::vector<std::string>{"in.pelmo:1:1: declared here",
                                                    "in.pelmo:4:9: same place"}));
}

TEST_F(DiagnosticsTest, InFlightDiagnosticIsReportedOnce) {
  std::vector<Captured> got = capture([&] {
    InFlightDiagnostic first = emitError(loc) << "moved";
    InFlightDiagnostic second = std::move(first);
    // Looking at `first` after the move is intended: the move must leave it not in flight, or its
    // destructor would report the message a second time.
    EXPECT_FALSE(first.isInFlight());
    EXPECT_TRUE(second.isInFlight());
    second.report();
    // The first report ends the flight, so this call and the later destructor deliver nothing.
    second.report();

    InFlightDiagnostic dropped = emitError(loc) << "dropped";
    // Drops the diagnostic for good: its destructor then reports nothing, so "dropped" is not
    // among the captured messages.
    dropped.abandon();
    EXPECT_FALSE(dropped.isActive());

    // An inactive diagnostic swallows what is streamed into it.
    InFlightDiagnostic inactive;
    inactive << "nothing" << 5;
    inactive.attachNote() << "nowhere";
  });
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, "moved");
}

// The return converts the diagnostic to a failure, and the temporary is reported as the statement
// ends, so one line both emits the message and fails.
LogicalResult failWithDiagnostic(Location loc) {
  return emitError(loc) << "as logical result";
}
ParseResult failToParse(Location loc) { return emitError(loc) << "as parse result"; }
FailureOr<int> failWithValue(Location loc) { return emitError(loc) << "as failure-or"; }

TEST_F(DiagnosticsTest, DiagnosticsConvertToFailure) {
  std::vector<Captured> got = capture([&] {
    EXPECT_TRUE(failed(failWithDiagnostic(loc)));
    // A ParseResult is true on failure, the reverse of the usual reading of a bool.
    EXPECT_TRUE(static_cast<bool>(failToParse(loc)));
    EXPECT_TRUE(failed(failWithValue(loc)));
    EXPECT_TRUE(failed(emitOptionalError(loc, "optional ", 1)));
    // With no location there is nowhere to report to, so no message appears, yet the result is
    // still a failure. Five calls therefore give four messages.
    EXPECT_TRUE(failed(emitOptionalError(std::nullopt, "never shown")));
  });
  std::vector<std::string> messages;
  for (const Captured &c : got)
    messages.push_back(c.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"as logical result", "as parse result",
                                                "as failure-or", "optional 1"}));
}

TEST_F(DiagnosticsTest, NewestHandlerFirstAndDecliningPassesOn) {
  std::vector<std::string> order;
  DiagnosticEngine &engine = ctx.getDiagEngine();
  // Registered on the engine directly, so nothing removes it at the end of a scope. It refers to
  // the local `order` and has to be erased by hand below.
  auto outer = engine.registerHandler([&](Diagnostic &diag) {
    order.push_back("outer:" + diag.str());
    return success();
  });
  {
    // Takes only errors; passes the rest to the older handler.
    ScopedDiagnosticHandler inner(&ctx, [&](Diagnostic &diag) -> LogicalResult {
      // Returning failure means "not handled" and hands the diagnostic on. So "e1" stops at the
      // inner handler, "w1" goes on to the outer one, and "e2" reaches the outer one because the
      // inner is gone by then.
      if (diag.getSeverity() != DiagnosticSeverity::Error)
        return failure();
      order.push_back("inner:" + diag.str());
      return success();
    });
    emitError(loc, "e1");
    emitWarning(loc, "w1");
  }
  emitError(loc, "e2");
  engine.eraseHandler(outer);
  EXPECT_EQ(order, (std::vector<std::string>{"inner:e1", "outer:w1", "outer:e2"}));
}

TEST_F(DiagnosticsTest, HandlersMayRegisterAndEraseHandlersWhileTheyRun) {
  using HandlerID = DiagnosticEngine::HandlerID;
  /// Named handlers that log what they are asked, then run their action.
  struct Handlers {
    DiagnosticEngine &engine;
    DiagnosticHandlerScope scope;
    std::vector<std::string> log;
    // In the order of add() calls, so ids[0] belongs to "A". Actions look up their targets by this
    // index.
    std::vector<HandlerID> ids;
    void add(std::string name, bool takes, std::function<void()> action = {}) {
      // The handler captures `this`, so the Handlers object must not be moved or destroyed while
      // its handlers are registered.
      ids.push_back(engine.registerHandler(
          [this, name, takes, action](Diagnostic &diag) -> LogicalResult {
            // Logged before the action runs, so a handler that erases itself still leaves its
            // entry.
            log.push_back(name + ":" + diag.str());
            if (action)
              action();
            return takes ? success() : failure();
          },
          scope));
    }
  };
  struct Case {
    const char *what;
    std::function<void(Handlers &)> setUp;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"erases itself",
       [](Handlers &h) {
         h.add("A", true);
         // The index is read when the action runs, not when the lambda is made; ids[1] does not
         // exist until this add() has returned.
         h.add("B", false, [&h] { h.engine.eraseHandler(h.ids[1]); });
       },
       {"B:one", "A:one", "A:two"}},
      {"erases the next older one",
       [](Handlers &h) {
         h.add("A", true);
         h.add("B", false);
         // "C" erases "B" while "one" is on its way, so "B" is passed over and "A" is next. For
         // "two" the same erase finds the ID already gone and changes nothing.
         h.add("C", false, [&h] { h.engine.eraseHandler(h.ids[1]); });
       },
       {"C:one", "A:one", "C:two", "A:two"}},
      {"erases itself and the next older one",
       [](Handlers &h) {
         h.add("A", true);
         h.add("B", false);
         h.add("C", false, [&h] {
           h.engine.eraseHandler(h.ids[2]);
           h.engine.eraseHandler(h.ids[1]);
         });
       },
       {"C:one", "A:one", "A:two"}},
      {"registers a new one",
       [](Handlers &h) {
         h.add("A", true);
         h.add("B", false, [&h] {
           // Limits the registration to the moment when only "A" and "B" exist. "N" does not see
           // "one", which was already being delivered, but as the newest handler it takes "two"
           // before "B" is asked.
           if (h.ids.size() == 2)
             h.add("N", true);
         });
       },
       {"B:one", "A:one", "N:two"}},
  };
  // Each case runs in both scopes with the same expected log, so the rules for changes during
  // delivery do not depend on the scope.
  for (DiagnosticHandlerScope scope :
       {DiagnosticHandlerScope::Context, DiagnosticHandlerScope::Thread})
    for (const Case &c : cases) {
      Handlers handlers{ctx.getDiagEngine(), scope, {}, {}};
      c.setUp(handlers);
      emitError(loc, "one");
      emitError(loc, "two");
      // The context is shared by all runs, so handlers left over would log into a dead object and
      // disturb the next case. Some IDs were erased by the actions already; erasing them again has
      // no effect.
      for (HandlerID id : handlers.ids)
        ctx.getDiagEngine().eraseHandler(id);
      EXPECT_EQ(handlers.log, c.log)
          << c.what << (scope == DiagnosticHandlerScope::Thread ? " (thread)" : " (context)");
    }
}

TEST_F(DiagnosticsTest, UnhandledDiagnosticsGoToStandardError) {
  // No handler is registered in this test, so the engine falls back to standard error. Capturing
  // has to start before the first diagnostic is emitted.
  testing::internal::CaptureStderr();
  {
    // The inner block ends the life of `diag`, so the error and its note are printed before the
    // warning that follows.
    InFlightDiagnostic diag = emitError(loc) << "boom";
    diag.attachNote(FileLineColLoc::get(&ctx, "other.pelmo", 2, 3)) << "see here";
  }
  // The name "x" does not show in the output: a NameLoc is printed as the file position it wraps.
  emitWarning(NameLoc::get(StringAttr::get(&ctx, "x"), loc), "careful");
  std::string text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(text, "in.pelmo:4:9: error: boom\n"
                  "other.pelmo:2:3: note: see here\n"
                  "in.pelmo:4:9: warning: careful\n");
}

TEST_F(DiagnosticsTest, DiagnosticsFromManyThreadsAllArrive) {
  constexpr int kThreads = 8, kEach = 200;
  int count = 0; // guarded by the engine, which delivers one at a time
  ScopedDiagnosticHandler handler(&ctx, [&](Diagnostic &) { ++count; });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      Location threadLoc = FileLineColLoc::get(&ctx, "t.pelmo", t + 1, 1);
      for (int i = 0; i < kEach; ++i)
        emitError(threadLoc) << "diagnostic " << i;
    });
  // Joining comes before the count is read, and before the locals that the threads use by
  // reference go out of scope. The expected total is 8 * 200 = 1600.
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(count, kThreads * kEach);
}

} // namespace
