//===- ThreadsTest.cpp - Several threads sharing one context --------------===//
//
// Dialects loaded on demand while other threads parse, diagnostics kept to
// the thread that raised them, and a whole pipeline run by eight threads at
// once that must give what a single thread gives.
//
//===----------------------------------------------------------------------===//

#include "amdgpu/AMDGPUDialect.h"
#include "pelmo/Bytecode/BytecodeReader.h"
#include "pelmo/Bytecode/BytecodeWriter.h"
#include "pelmo/Dialect/AllDialects.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/Diagnostics.h"
#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/OpDefinition.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/Verifier.h"
#include "pelmo/Parser/Parser.h"
#include "pelmo/Rewrite/GreedyPatternRewriteDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace pelmo;

namespace {

/// A one-shot signal between threads.
class Event {
public:
  void set() {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    cv.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return done; });
  }
  /// False when `limit` passed first.
  bool waitFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, limit, [&] { return done; });
  }

private:
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
};

/// Messages received by a handler that several threads may call.
class MessageLog {
public:
  void add(const Diagnostic &diag) {
    std::lock_guard<std::mutex> lock(mutex);
    messages.push_back(diag.str());
  }
  std::vector<std::string> get() {
    std::lock_guard<std::mutex> lock(mutex);
    return messages;
  }

private:
  std::mutex mutex;
  std::vector<std::string> messages;
};

void registerDialects(PelmoContext &ctx) {
  registerAllDialects(ctx);
  ctx.registerDialect<amdgpu::AMDGPUDialect>();
}

//===----------------------------------------------------------------------===//
// Dialect loading
//===----------------------------------------------------------------------===//

TEST(ThreadsTest, ADialectLoadingOnAnotherThreadIsWaitedFor) {
  PelmoContext ctx;
  registerAllDialects(ctx);
  Event loading, parsed;
  bool loadingSeenByLoader = false;
  // The loader holds on until the other thread has parsed (or a while has
  // passed, since a parse that waits for the load cannot finish first).
  ctx.registerDialectFactory(
      amdgpu::AMDGPUDialect::getDialectNamespace(), TypeID::get<amdgpu::AMDGPUDialect>(),
      [&](PelmoContext *context) -> std::unique_ptr<Dialect> {
        loadingSeenByLoader = context->isDialectLoading("amdgpu");
        loading.set();
        (void)parsed.waitFor(std::chrono::milliseconds(300));
        return std::make_unique<amdgpu::AMDGPUDialect>(context);
      });
  std::thread loader([&] { (void)ctx.getOrLoadDialect("amdgpu"); });
  loading.wait();

  EXPECT_FALSE(ctx.isDialectLoading("amdgpu"));
  MessageLog log;
  ScopedDiagnosticHandler handler(&ctx, [&](Diagnostic &diag) { log.add(diag); });
  OwningOpRef<ModuleOp> module = parseSourceString(
      "func.func @f(%buf: memref<4xf32>, %i: i32) -> f32 {\n"
      "  %0 = amdgpu.raw_buffer_load %buf[%i] : memref<4xf32>, i32 -> f32\n"
      "  func.return %0 : f32\n"
      "}\n",
      &ctx);
  parsed.set();
  loader.join();

  EXPECT_TRUE(module);
  EXPECT_EQ(log.get(), std::vector<std::string>());
  EXPECT_TRUE(loadingSeenByLoader);
  EXPECT_FALSE(ctx.isDialectLoading("amdgpu"));
  EXPECT_NE(ctx.getLoadedDialect("amdgpu"), nullptr);
}

//===----------------------------------------------------------------------===//
// Diagnostics
//===----------------------------------------------------------------------===//

TEST(ThreadsTest, ThreadHandlersGetTheirOwnThreadsDiagnostics) {
  PelmoContext ctx;
  Location loc = UnknownLoc::get(&ctx);
  MessageLog contextLog;
  ScopedDiagnosticHandler contextHandler(&ctx, [&](Diagnostic &diag) { contextLog.add(diag); });

  // Both handlers are in place before either thread emits, the second one
  // newest; each must still get only its own thread's errors. Warnings are
  // declined and go on to the context-wide handler.
  constexpr int kThreads = 2;
  std::vector<std::vector<std::string>> received(kThreads);
  Event installed[kThreads], emitted[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      if (t > 0)
        installed[t - 1].wait();
      ScopedDiagnosticHandler handler(
          &ctx,
          [&, t](Diagnostic &diag) -> LogicalResult {
            if (diag.getSeverity() != DiagnosticSeverity::Error)
              return failure();
            received[t].push_back(diag.str());
            return success();
          },
          DiagnosticHandlerScope::Thread);
      installed[t].set();
      installed[kThreads - 1].wait();
      for (int i = 0; i < 3; ++i)
        emitError(loc) << "error " << i << " of thread " << t;
      emitWarning(loc) << "warning of thread " << t;
      emitted[t].set();
      // Keep the handler until every thread has emitted.
      for (Event &other : emitted)
        other.wait();
    });
  for (std::thread &thread : threads)
    thread.join();
  // A thread without a handler of its own reports to the context.
  std::thread([&] { emitError(loc) << "error of a thread without a handler"; }).join();

  for (int t = 0; t < kThreads; ++t) {
    std::string suffix = " of thread " + std::to_string(t);
    EXPECT_EQ(received[t], (std::vector<std::string>{"error 0" + suffix, "error 1" + suffix,
                                                     "error 2" + suffix}));
  }
  std::vector<std::string> rest = contextLog.get();
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"error of a thread without a handler",
                                            "warning of thread 0", "warning of thread 1"}));
}

TEST(ThreadsTest, ThreadHandlerIsErasedByItsOwnThreadOnly) {
  PelmoContext ctx;
  Location loc = UnknownLoc::get(&ctx);
  DiagnosticEngine &engine = ctx.getDiagEngine();
  std::vector<std::string> mine;
  MessageLog contextLog;
  auto contextID = engine.registerHandler([&](Diagnostic &diag) { contextLog.add(diag); });
  auto threadID = engine.registerHandler([&](Diagnostic &diag) { mine.push_back(diag.str()); },
                                         DiagnosticHandlerScope::Thread);
  EXPECT_NE(contextID, threadID);
  emitError(loc, "kept");
  engine.eraseHandler(threadID);
  emitError(loc, "after erasing");
  // A thread handler may erase itself while it runs.
  DiagnosticEngine::HandlerID selfErasing = 0;
  selfErasing = engine.registerHandler(
      [&](Diagnostic &diag) {
        mine.push_back(diag.str());
        engine.eraseHandler(selfErasing);
      },
      DiagnosticHandlerScope::Thread);
  emitError(loc, "taken once");
  emitError(loc, "after it went");
  engine.eraseHandler(contextID);
  EXPECT_EQ(mine, (std::vector<std::string>{"kept", "taken once"}));
  EXPECT_EQ(contextLog.get(), (std::vector<std::string>{"after erasing", "after it went"}));
}

TEST(ThreadsDeathTest, ThreadHandlerErasedOnAnotherThreadIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Either way the handler would stay registered for this thread, which
  // would call it once what it refers to is gone.
  struct Case {
    const char *what;
    std::function<void(PelmoContext &)> run;
  };
  const Case cases[] = {
      {"scoped handler destroyed on another thread",
       [](PelmoContext &ctx) {
         auto handler = std::make_unique<ScopedDiagnosticHandler>(
             &ctx, [](Diagnostic &) {}, DiagnosticHandlerScope::Thread);
         std::thread([&] { handler.reset(); }).join();
       }},
      {"id erased on another thread",
       [](PelmoContext &ctx) {
         DiagnosticEngine &engine = ctx.getDiagEngine();
         auto id = engine.registerHandler([](Diagnostic &) {}, DiagnosticHandlerScope::Thread);
         std::thread([&] { engine.eraseHandler(id); }).join();
       }},
  };
  for (const Case &c : cases)
    EXPECT_DEATH(
        {
          PelmoContext ctx;
          c.run(ctx);
        },
        "diagnostic handler [0-9]+ erased on a thread other than the one that registered it")
        << c.what;
}

/// "hold.op": its verifier runs a hook the test sets, then fails.
class HoldOp : public Op<HoldOp, OpTrait::ZeroRegions, OpTrait::ZeroResults,
                         OpTrait::ZeroSuccessors, OpTrait::ZeroOperands> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "hold.op"; }
  static std::function<void()> &onVerify() {
    static std::function<void()> hook;
    return hook;
  }
  LogicalResult verify() {
    if (onVerify())
      onVerify()();
    return emitOpError("is held");
  }
};

class HoldDialect : public Dialect {
public:
  explicit HoldDialect(PelmoContext *ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<HoldDialect>()) {
    addOperations<HoldOp>();
  }
  static constexpr StringRef getDialectNamespace() { return "hold"; }
};

TEST(ThreadsTest, PrintingKeepsItsOwnCheckQuietWithoutSilencingOtherThreads) {
  PelmoContext ctx;
  ctx.getOrLoadDialect<HoldDialect>();
  Location loc = UnknownLoc::get(&ctx);
  MessageLog contextLog;
  ScopedDiagnosticHandler handler(&ctx, [&](Diagnostic &diag) { contextLog.add(diag); });

  // While the printer verifies the op, another thread reports an error.
  Event verifying, reported;
  HoldOp::onVerify() = [&] {
    verifying.set();
    reported.wait();
  };
  std::thread other([&] {
    verifying.wait();
    emitError(loc, "reported while another thread prints");
    reported.set();
  });
  Operation *op = Operation::create(OperationState(loc, HoldOp::getOperationName()));
  std::string text;
  kesto::raw_string_ostream os(text);
  op->print(os);
  os.flush();
  other.join();
  HoldOp::onVerify() = nullptr;
  op->destroy();

  EXPECT_EQ(text, "\"hold.op\"() : () -> ()");
  EXPECT_EQ(contextLog.get(), std::vector<std::string>{"reported while another thread prints"});
}

//===----------------------------------------------------------------------===//
// The whole pipeline from eight threads
//===----------------------------------------------------------------------===//

/// Module `index` of thread `thread`: valid and invalid IR of several
/// dialects, with sizes that differ between modules so that threads also
/// make new types and attributes at once.
std::string makeModule(unsigned thread, unsigned index) {
  std::string n = std::to_string(4 + (thread * 7 + index * 3) % 13);
  std::string last = std::to_string(3 + (thread * 7 + index * 3) % 13);
  std::string twice = std::to_string(2 * (4 + (thread * 7 + index * 3) % 13));
  std::string off = std::to_string(1 + index % 5);
  std::string id = std::to_string(thread) + "_" + std::to_string(index);
  switch ((thread + index) % 6) {
  case 0: // Loads, one past the end (folds to a zero).
    return "func.func @load_" + id + "(%buf: memref<" + n + "xf32>) -> (f32, f32) {\n"
           "  %c0 = arith.constant " + last + " : i32\n"
           "  %c1 = arith.constant " + n + " : i32\n"
           "  %in = amdgpu.raw_buffer_load %buf[%c0] : memref<" + n + "xf32>, i32 -> f32\n"
           "  %out = amdgpu.raw_buffer_load %buf[%c1] : memref<" + n + "xf32>, i32 -> f32\n"
           "  func.return %in, %out : f32, f32\n"
           "}\n";
  case 1: // A view whose offset is reset, and an extraction.
    return "func.func @cast_" + id + "(%m: memref<4x" + n + "xf32, strided<[" + n +
           ", 1], offset: " + off + ">>, %v: vector<2x" + n + "xf32>) -> (memref<4x" + n +
           "xf32, #amdgpu.address_space<fat_raw_buffer>>, f32) {\n"
           "  %0 = amdgpu.fat_raw_buffer_cast %m resetOffset : memref<4x" + n +
           "xf32, strided<[" + n + ", 1], offset: " + off + ">> to memref<4x" + n +
           "xf32, #amdgpu.address_space<fat_raw_buffer>>\n"
           "  %e = vector.extract %v[1, " + last + "] : f32 from vector<2x" + n + "xf32>\n"
           "  func.return %0, %e : memref<4x" + n +
           "xf32, #amdgpu.address_space<fat_raw_buffer>>, f32\n"
           "}\n";
  case 2: // A view whose written type keeps the offset it resets.
    return "func.func @bad_cast_" + id + "(%m: memref<4x" + n + "xf32, strided<[" + twice +
           ", 1], offset: " + off + ">>) {\n"
           "  %0 = amdgpu.fat_raw_buffer_cast %m resetOffset : memref<4x" + n +
           "xf32, strided<[" + twice + ", 1], offset: " + off + ">> to memref<4x" + n +
           "xf32, strided<[" + twice + ", 1], offset: " + off +
           ">, #amdgpu.address_space<fat_raw_buffer>>\n"
           "  func.return\n"
           "}\n";
  case 3: // A use of a value at another type.
    return "func.func @bad_use_" + id + "(%buf: memref<" + n + "xf32>, %i: i32) -> f32 {\n"
           "  %0 = amdgpu.raw_buffer_load %buf[%i] : memref<" + n + "xf32>, i64 -> f32\n"
           "  func.return %0 : f32\n"
           "}\n";
  case 4: // A valid function and an extraction out of bounds.
    return "func.func @ok_" + id + "(%v: vector<" + n + "xf16>) -> vector<" + n + "xf16> {\n"
           "  func.return %v : vector<" + n + "xf16>\n"
           "}\n"
           "func.func @bad_extract_" + id + "(%v: vector<2x" + n + "xf32>) -> f32 {\n"
           "  %e = vector.extract %v[1, " + n + "] : f32 from vector<2x" + n + "xf32>\n"
           "  func.return %e : f32\n"
           "}\n";
  default: // Stores and an atomic on a global buffer, past its end.
    return "func.func @store_" + id + "(%v: f32, %buf: memref<" + n +
           "xf32, #gpu.address_space<global>>) -> f32 {\n"
           "  %c = arith.constant " + n + " : i32\n"
           "  amdgpu.raw_buffer_store %v -> %buf[%c] : f32 -> memref<" + n +
           "xf32, #gpu.address_space<global>>, i32\n"
           "  %0 = amdgpu.raw_buffer_atomic_fadd %v -> %buf[%c] : f32 -> memref<" + n +
           "xf32, #gpu.address_space<global>>, i32\n"
           "  func.return %0 : f32\n"
           "}\n";
  }
}

std::string printOp(Operation *op) {
  std::string text;
  kesto::raw_string_ostream os(text);
  op->print(os);
  os.flush();
  return text;
}

void appendDiagnostic(std::string &out, const Diagnostic &diag) {
  kesto::raw_string_ostream os(out);
  diag.getLocation().print(os);
  os << ": " << getDiagnosticSeverityName(diag.getSeverity()) << ": " << diag.str() << "\n";
  os.flush();
  for (const std::unique_ptr<Diagnostic> &note : diag.getNotes())
    appendDiagnostic(out, *note);
}

/// Parses, verifies, prints, canonicalises, writes and reads back one
/// module; what each step gave and every diagnostic, in order, as text.
std::string runPipeline(PelmoContext &ctx, unsigned thread, unsigned index) {
  std::string out;
  ScopedDiagnosticHandler handler(
      &ctx, [&](Diagnostic &diag) { appendDiagnostic(out, diag); },
      DiagnosticHandlerScope::Thread);
  std::string name = "t" + std::to_string(thread) + "-m" + std::to_string(index) + ".pelmo";
  OwningOpRef<ModuleOp> module = parseSourceString(makeModule(thread, index), &ctx, name);
  if (!module)
    return out + "parse failed\n";
  bool valid = succeeded(verify(*module));
  out += valid ? "verified\n" : "invalid\n";
  out += printOp(*module) + "\n";
  if (!valid)
    return out;
  out += succeeded(canonicalize(*module)) ? "canonicalized\n" : "canonicalization failed\n";
  std::string canonical = printOp(*module);
  out += canonical + "\n";
  std::string bytes;
  kesto::raw_string_ostream os(bytes);
  if (failed(writeBytecodeToFile(*module, os)))
    return out + "bytecode write failed\n";
  os.flush();
  OwningOpRef<ModuleOp> readBack = readBytecodeModule(bytes, &ctx, name);
  if (!readBack)
    return out + "bytecode read failed\n";
  std::string again = printOp(*readBack);
  out += again == canonical ? "bytecode reads back\n" : "bytecode reads back as\n" + again + "\n";
  return out;
}

TEST(ThreadsTest, EightThreadsOnOneContextGiveWhatOneThreadGives) {
  constexpr unsigned kThreads = 8, kModules = 24, kRounds = 100;
  using Transcripts = std::vector<std::vector<std::string>>;

  Transcripts expected(kThreads, std::vector<std::string>(kModules));
  {
    PelmoContext ctx;
    registerDialects(ctx);
    for (unsigned t = 0; t < kThreads; ++t)
      for (unsigned m = 0; m < kModules; ++m)
        expected[t][m] = runPipeline(ctx, t, m);
  }
  // Every kind of module shows up: valid ones that canonicalise, and each
  // way of failing.
  std::string all;
  for (const std::string &transcript : expected[0])
    all += transcript;
  for (const char *step : {"bytecode reads back", "parse failed", "invalid", "error: "})
    EXPECT_NE(all.find(step), std::string::npos) << step;

  // A fresh context each round, so that the threads load the dialects on
  // demand, racing each other, every time.
  unsigned mismatches = 0;
  std::string firstMismatch;
  for (unsigned round = 0; round < kRounds; ++round) {
    PelmoContext ctx;
    registerDialects(ctx);
    MessageLog unclaimed;
    ScopedDiagnosticHandler contextHandler(&ctx,
                                           [&](Diagnostic &diag) { unclaimed.add(diag); });
    Transcripts got(kThreads, std::vector<std::string>(kModules));
    std::mutex startMutex;
    std::condition_variable startCV;
    unsigned ready = 0;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        {
          std::unique_lock<std::mutex> lock(startMutex);
          if (++ready == kThreads)
            startCV.notify_all();
          startCV.wait(lock, [&] { return ready == kThreads; });
        }
        for (unsigned m = 0; m < kModules; ++m)
          got[t][m] = runPipeline(ctx, t, m);
      });
    for (std::thread &thread : threads)
      thread.join();

    for (unsigned t = 0; t < kThreads; ++t)
      for (unsigned m = 0; m < kModules; ++m) {
        if (got[t][m] == expected[t][m])
          continue;
        if (mismatches++ == 0)
          firstMismatch = "round " + std::to_string(round) + ", thread " + std::to_string(t) +
                          ", module " + std::to_string(m) + ":\n--- expected\n" +
                          expected[t][m] + "--- got\n" + got[t][m];
      }
    EXPECT_EQ(unclaimed.get(), std::vector<std::string>()) << "round " << round;
  }
  EXPECT_EQ(mismatches, 0u) << "of " << kRounds * kThreads * kModules
                            << " module runs differ from the single-threaded run; the first, "
                            << firstMismatch;
}

} // namespace
