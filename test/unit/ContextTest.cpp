//===- ContextTest.cpp - Dialect loading, interfaces, identities ----------===//

#include "pelmo/IR/BuiltinDialect.h"
#include "pelmo/IR/BuiltinOps.h"
#include "pelmo/IR/BuiltinTypes.h"
#include "pelmo/IR/Dialect.h"
#include "pelmo/IR/DialectInlinerInterface.h"
#include "pelmo/IR/IRMapping.h"
#include "pelmo/IR/OwningOpRef.h"
#include "pelmo/IR/PelmoContext.h"
#include "pelmo/IR/Value.h"
#include "pelmo/Parser/Parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace pelmo;

namespace {

//===----------------------------------------------------------------------===//
// Dialects that load each other from their constructors
//===----------------------------------------------------------------------===//

/// What the constructors saw, in the order they ran.
std::vector<std::string> &constructionLog() {
  // A function-local static lives as long as the process, so entries carry over from one context
  // and one test to the next. A test that compares the log has to clear it first.
  static std::vector<std::string> log;
  return log;
}

class SecondDialect;

/// Loads "second" unless it is being loaded already.
class FirstDialect : public Dialect {
public:
  // Only declared here, because the body loads SecondDialect, which must be a complete class by
  // then. The definition follows that class.
  explicit FirstDialect(PelmoContext *ctx);
  static constexpr StringRef getDialectNamespace() { return "first"; }
};

/// Loads "first" unless it is being loaded already.
class SecondDialect : public Dialect {
public:
  explicit SecondDialect(PelmoContext *ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<SecondDialect>()) {
    // Logged before the nested load below, so the line of the outer dialect comes before the line
    // of the one it loads.
    constructionLog().push_back(std::string("second: first loading=") +
                                (ctx->isDialectLoading("first") ? "1" : "0") +
                                " self loading=" +
                                (ctx->isDialectLoading("second") ? "1" : "0"));
    // This check breaks the cycle. When "first" is constructing "second", "first" is marked as
    // loading, and asking for it again would be fatal, as SelfLoadingDialect shows. When "second"
    // is loaded on its own, the check lets it bring in "first".
    if (!ctx->isDialectLoading("first"))
      ctx->getOrLoadDialect<FirstDialect>();
  }
  static constexpr StringRef getDialectNamespace() { return "second"; }
};

FirstDialect::FirstDialect(PelmoContext *ctx)
    : Dialect(getDialectNamespace(), ctx, TypeID::get<FirstDialect>()) {
  // Being marked as loading and being loaded are separate states: in the constructor
  // isDialectLoading answers true while getLoadedDialect still gives null, which logs "self
  // loading=1 loaded=0".
  constructionLog().push_back(std::string("first: self loading=") +
                              (ctx->isDialectLoading("first") ? "1" : "0") +
                              " loaded=" +
                              (ctx->getLoadedDialect("first") ? "1" : "0"));
  // The same guard from the other side. If "second" is loaded first, its constructor gets here
  // while "second" is still loading, and this call is skipped.
  if (!ctx->isDialectLoading("second"))
    ctx->getOrLoadDialect<SecondDialect>();
}

/// Asks for itself while being constructed.
class SelfLoadingDialect : public Dialect {
public:
  explicit SelfLoadingDialect(PelmoContext *ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<SelfLoadingDialect>()) {
    // There is no isDialectLoading check in front of this call. "selfish" is already marked as
    // loading when the constructor runs, so the request hits the context's fatal error instead of
    // recursing without end.
    ctx->getOrLoadDialect<SelfLoadingDialect>();
  }
  static constexpr StringRef getDialectNamespace() { return "selfish"; }
};

/// Claims the namespace of FirstDialect.
class ImpostorDialect : public Dialect {
public:
  // Passes its own TypeID together with the borrowed namespace, so name and identity disagree.
  // That lets the tests tell a lookup by name from a lookup by class.
  explicit ImpostorDialect(PelmoContext *ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<ImpostorDialect>()) {}
  static constexpr StringRef getDialectNamespace() { return "first"; }
};

// Keeps the order in which the context lists its dialects. Tests compare the whole vector, so they
// check the loading order and the absence of extra dialects as well as the names.
std::vector<std::string> loadedNames(PelmoContext &ctx) {
  std::vector<std::string> names;
  for (Dialect *dialect : ctx.getLoadedDialects())
    names.push_back(dialect->getNamespace().str());
  return names;
}

TEST(ContextTest, BuiltinIsLoadedAtConstruction) {
  PelmoContext ctx;
  EXPECT_EQ(loadedNames(ctx), std::vector<std::string>{"builtin"});
  BuiltinDialect *builtin = ctx.getLoadedDialect<BuiltinDialect>();
  ASSERT_NE(builtin, nullptr);
  EXPECT_EQ(builtin, ctx.getLoadedDialect("builtin"));
  EXPECT_EQ(builtin->getTypeID(), TypeID::get<BuiltinDialect>());
  // Compared by address: a type leads back to the very dialect object the context holds, not to an
  // equal copy.
  EXPECT_EQ(&IntegerType::get(&ctx, 32).getDialect(), builtin);
}

TEST(ContextTest, DialectIsLoadingFromBeforeItsConstructorRuns) {
  constructionLog().clear();
  PelmoContext ctx;
  // One call loads two dialects: the constructor of "first" loads "second" before it returns, and
  // "second" finds "first" loading and does not go back to it.
  FirstDialect *first = ctx.getOrLoadDialect<FirstDialect>();
  ASSERT_NE(first, nullptr);
  // "first" was marked loading before its constructor ran, and "second",
  // loaded from it, saw that and skipped loading it again.
  EXPECT_EQ(constructionLog(),
            (std::vector<std::string>{"first: self loading=1 loaded=0",
                                      "second: first loading=1 self loading=1"}));
  // "second" finished first.
  EXPECT_EQ(loadedNames(ctx),
            (std::vector<std::string>{"builtin", "second", "first"}));
  // The loading marks must be gone once the outer call returns. A mark left behind would make a
  // later request for the dialect look like a recursive load.
  EXPECT_FALSE(ctx.isDialectLoading("first"));
  EXPECT_FALSE(ctx.isDialectLoading("second"));
  EXPECT_EQ(ctx.getLoadedDialect<SecondDialect>(), ctx.getLoadedDialect("second"));

  // Loading again loads nothing.
  EXPECT_EQ(ctx.getOrLoadDialect<FirstDialect>(), first);
  // "second" was loaded only as a side effect of "first". Asking for it by class finds that
  // instance, so the log stays at two lines and the context at three dialects.
  EXPECT_EQ(ctx.getOrLoadDialect<SecondDialect>(), ctx.getLoadedDialect("second"));
  EXPECT_EQ(constructionLog().size(), 2u);
  EXPECT_EQ(loadedNames(ctx).size(), 3u);
}

TEST(ContextTest, LookupByClassChecksTheIdentity) {
  PelmoContext ctx;
  // The impostor now holds the namespace "first". The lookup by string finds it, while the lookup
  // by class also compares the TypeID and gives null rather than a pointer to an object of the
  // wrong class.
  ctx.getOrLoadDialect<ImpostorDialect>();
  EXPECT_NE(ctx.getLoadedDialect("first"), nullptr);
  EXPECT_EQ(ctx.getLoadedDialect<FirstDialect>(), nullptr);
  EXPECT_EQ(ctx.getLoadedDialect("nonexistent"), nullptr);
}

TEST(ContextDeathTest, LoadingADialectThatIsStillLoadingIsFatal) {
  // In the "threadsafe" style GoogleTest runs the test binary again for the child process instead
  // of going on from a plain fork, which is more dependable when the process may have other
  // threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        PelmoContext ctx;
        ctx.getOrLoadDialect<SelfLoadingDialect>();
      },
      "dialect 'selfish' was requested while it is still being loaded");
}

TEST(ContextDeathTest, SameNamespaceWithAnotherClassIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The mismatch that makes getLoadedDialect<FirstDialect>() return null is fatal here: a load has
  // to deliver a FirstDialect, and the namespace is already taken by another class.
  EXPECT_DEATH(
      {
        PelmoContext ctx;
        ctx.getOrLoadDialect<ImpostorDialect>();
        constructionLog().clear();
        ctx.getOrLoadDialect<FirstDialect>();
      },
      "a dialect with namespace 'first' is already loaded with a different class");
}

TEST(ContextTest, LoadingByNameThroughRegisteredFactories) {
  PelmoContext ctx;
  constructionLog().clear();
  // Registering makes the dialect available by name but does not construct it, which is why
  // "second" is still not loaded two lines below.
  ctx.registerDialect<SecondDialect>();
  // A name that has no registered factory gives null and does not abort.
  EXPECT_EQ(ctx.getOrLoadDialect("unknown"), nullptr);
  EXPECT_EQ(ctx.getLoadedDialect("second"), nullptr);
  Dialect *second = ctx.getOrLoadDialect("second");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->getTypeID(), TypeID::get<SecondDialect>());
  EXPECT_EQ(ctx.getOrLoadDialect("second"), second);
  // "first" was never registered. The constructor of SecondDialect loads it by class, which needs
  // no factory.
  EXPECT_NE(ctx.getLoadedDialect("first"), nullptr);
}

TEST(ContextTest, UnregisteredDialectsAreRefusedByDefault) {
  PelmoContext ctx;
  EXPECT_FALSE(ctx.allowsUnregisteredDialects());
  // Called without an argument it switches the permission on; passing false takes it back, so the
  // setting can change during the life of a context.
  ctx.allowUnregisteredDialects();
  EXPECT_TRUE(ctx.allowsUnregisteredDialects());
  ctx.allowUnregisteredDialects(false);
  EXPECT_FALSE(ctx.allowsUnregisteredDialects());
}

//===----------------------------------------------------------------------===//
// Interfaces: dialect interfaces and promised interfaces
//===----------------------------------------------------------------------===//

struct ColorInterfaceTraits {
  // The abstract side of the interface. ColorInterface calls through this table without knowing
  // the concrete type, and a Model or an external model fills it in.
  struct Concept {
    virtual ~Concept() = default;
    virtual int getColor(Type type) const = 0;
  };
  template <typename ConcreteT> struct Model : Concept {
    int getColor(Type type) const override {
      // Forwards to the type's own getColor(), so Model fits only types that have that method.
      // ShadeType has none and needs an external model instead.
      return cast<ConcreteT>(type).getColor();
    }
  };
};

/// A type interface that the dialect below only promises.
class ColorInterface : public TypeInterface<ColorInterface, ColorInterfaceTraits> {
public:
  using TypeInterface<ColorInterface, ColorInterfaceTraits>::TypeInterface;
  // The implementation object is not tied to one type instance, so the interface passes itself as
  // the type to ask about.
  int getColor() const { return getImpl()->getColor(*this); }
};

// Has neither the interface trait nor a getColor(), so it answers to ColorInterface only after a
// model has been attached. Plain TypeStorage means no parameters: the context alone is enough to
// get the type.
class ShadeType : public Type::TypeBase<ShadeType, Type, TypeStorage> {
public:
  using Base::Base;
  static constexpr const char *name = "promise.shade";
  static ShadeType get(PelmoContext *ctx) { return Base::get(ctx); }
};

// ColorInterface::Trait in the base list makes the implementation part of the class, so it is
// there as soon as the type is registered and nothing has to be attached.
class HueType : public Type::TypeBase<HueType, Type, TypeStorage,
                                      ColorInterface::Trait> {
public:
  using Base::Base;
  static constexpr const char *name = "promise.hue";
  static HueType get(PelmoContext *ctx) { return Base::get(ctx); }
  // Differs from the 3 returned by ShadeColorModel, so a test can see from the number which
  // implementation answered.
  int getColor() const { return 7; }
};

/// The model another library would attach for ShadeType.
struct ShadeColorModel : public ColorInterface::ExternalModel<ShadeColorModel, ShadeType> {
  int getColor(Type) const override { return 3; }
};

// Inherits the constructors and overrides nothing, so the tests see the default answers of the
// base class.
class InlinerOnly : public DialectInlinerInterface {
public:
  using DialectInlinerInterface::DialectInlinerInterface;
};

class PromiseDialect : public Dialect {
public:
  explicit PromiseDialect(PelmoContext *ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<PromiseDialect>()) {
    addTypes<ShadeType, HueType>();
    // Expands to one promise for each listed type, in the order given: first ShadeType, then
    // HueType.
    declarePromisedInterfaces<ColorInterface, ShadeType, HueType>();
    declarePromisedInterface<ColorInterface, ShadeType>(); // kept once
    // For a dialect interface the promised class is the dialect itself, not one of its types.
    declarePromisedInterface<DialectInlinerInterface, PromiseDialect>();
  }
  static constexpr StringRef getDialectNamespace() { return "promise"; }

  // Lets a test fulfil the inliner promise after construction, so that the state before and the
  // state after can both be examined.
  void addInliner() { addInterfaces<InlinerOnly>(); }
};

class TintType : public Type::TypeBase<TintType, Type, TypeStorage> {
public:
  using Base::Base;
  static constexpr const char *name = "promise_early.tint";
  static TintType get(PelmoContext *ctx) { return Base::get(ctx); }
};

/// Promises before it registers the promised class.
class EarlyPromiseDialect : public Dialect {
public:
  explicit EarlyPromiseDialect(PelmoContext *ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<EarlyPromiseDialect>()) {
    // The promise has to be remembered by TypeID alone, since the context does not know TintType
    // until the next line.
    declarePromisedInterface<ColorInterface, TintType>();
    addTypes<TintType>();
  }
  static constexpr StringRef getDialectNamespace() { return "promise_early"; }
};

TEST(ContextTest, PromisedInterfacesAreKeptOnceInOrder) {
  PelmoContext ctx;
  PromiseDialect *dialect = ctx.getOrLoadDialect<PromiseDialect>();
  TypeID color = ColorInterface::getInterfaceID();
  // Each pair holds the promised class and then the interface. The constructor makes four
  // promises, the repeated one for ShadeType is dropped, and three remain in the order of
  // declaration.
  EXPECT_EQ(dialect->getPromisedInterfaces().vec(),
            (std::vector<std::pair<TypeID, TypeID>>{
                {TypeID::get<ShadeType>(), color},
                {TypeID::get<HueType>(), color},
                {TypeID::get<PromiseDialect>(),
                 DialectInlinerInterface::getInterfaceID()}}));
  // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
  // between the template arguments.
  EXPECT_TRUE((dialect->hasPromisedInterface<ShadeType, ColorInterface>()));
  EXPECT_FALSE((dialect->hasPromisedInterface<ShadeType, MemRefElementTypeInterface>()));
  EXPECT_FALSE(dialect->hasPromisedInterface(TypeID::get<IndexType>(), color));
}

TEST(ContextTest, ImplementedOrAttachedInterfacesAnswer) {
  PelmoContext ctx;
  PromiseDialect *dialect = ctx.getOrLoadDialect<PromiseDialect>();
  // HueType implements the interface itself: the promise is never consulted.
  Type hue = HueType::get(&ctx);
  ASSERT_TRUE(isa<ColorInterface>(hue));
  EXPECT_EQ(cast<ColorInterface>(hue).getColor(), 7);
  // Types of other dialects simply do not implement it.
  EXPECT_FALSE(isa<ColorInterface>(Type(IndexType::get(&ctx))));

  // The dialect must be loaded first, since that registers ShadeType, and no isa<ColorInterface>
  // on a shade may come before this line, since an open promise makes that check fatal. Attaching
  // also removes the promise.
  ShadeType::attachInterface<ShadeColorModel>(ctx);
  EXPECT_FALSE((dialect->hasPromisedInterface<ShadeType, ColorInterface>()));
  Type shade = ShadeType::get(&ctx);
  ASSERT_TRUE(isa<ColorInterface>(shade));
  EXPECT_EQ(cast<ColorInterface>(shade).getColor(), 3);
}

TEST(ContextDeathTest, UsingAPromisedTypeInterfaceBeforeAttachingIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A plain false would hide that an implementation was promised and is still absent, so the check
  // aborts. The expected text is a regular expression: parentheses are escaped, and ".*" accepts
  // whatever qualifies the class name.
  EXPECT_DEATH(
      {
        PelmoContext ctx;
        ctx.getOrLoadDialect<PromiseDialect>();
        (void)isa<ColorInterface>(Type(ShadeType::get(&ctx)));
      },
      "checking for an interface \\(`.*ColorInterface`\\) that was promised by "
      "dialect 'promise' but never implemented");
}

TEST(ContextDeathTest, APromiseMadeBeforeTheTypeIsRegisteredIsKept) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Same check as for ShadeType, but here the promise is older than the registration. If addTypes
  // lost or ignored earlier promises, isa would just answer false and the child would not die.
  EXPECT_DEATH(
      {
        PelmoContext ctx;
        ctx.getOrLoadDialect<EarlyPromiseDialect>();
        (void)isa<ColorInterface>(Type(TintType::get(&ctx)));
      },
      "checking for an interface \\(`.*ColorInterface`\\) that was promised by "
      "dialect 'promise_early' but never implemented");
}

TEST(ContextDeathTest, UsingAPromisedDialectInterfaceBeforeAddingIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Dialect interfaces are looked up with getRegisteredInterface instead of isa, and an open
  // promise is fatal on this path too.
  EXPECT_DEATH(
      {
        PelmoContext ctx;
        PromiseDialect *dialect = ctx.getOrLoadDialect<PromiseDialect>();
        (void)dialect->getRegisteredInterface<DialectInlinerInterface>();
      },
      "promised by dialect 'promise' but never implemented");
}

TEST(ContextTest, InlinerInterfaceDefaults) {
  PelmoContext ctx;
  PromiseDialect *dialect = ctx.getOrLoadDialect<PromiseDialect>();
  // Must come before the lookup below, which would otherwise abort because of the open promise.
  dialect->addInliner();
  const auto *inliner = dialect->getRegisteredInterface<DialectInlinerInterface>();
  ASSERT_NE(inliner, nullptr);
  EXPECT_EQ(inliner->getDialect(), dialect);
  EXPECT_EQ(inliner->getID(), DialectInlinerInterface::getInterfaceID());
  EXPECT_FALSE((dialect->hasPromisedInterface<PromiseDialect, DialectInlinerInterface>()));

  IRMapping mapping;
  // By default each form of isLegalToInline refuses, so a dialect has to override them to permit
  // inlining, while the two questions after them default to true.
  EXPECT_FALSE(inliner->isLegalToInline(nullptr, nullptr, true));
  // The cast selects the Region overload; a bare nullptr would fit the Operation overload just as
  // well.
  EXPECT_FALSE(inliner->isLegalToInline(static_cast<Region *>(nullptr), nullptr,
                                        false, mapping));
  EXPECT_FALSE(inliner->isLegalToInline(static_cast<Operation *>(nullptr),
                                        nullptr, false, mapping));
  EXPECT_TRUE(inliner->shouldAnalyzeRecursively(nullptr));
  EXPECT_TRUE(inliner->allowSingleBlockOptimization(BlockRange()));
  // Another dialect has no inliner at all.
  EXPECT_EQ(ctx.getLoadedDialect<BuiltinDialect>()
                ->getRegisteredInterface<DialectInlinerInterface>(),
            nullptr);
}

//===----------------------------------------------------------------------===//
// Registration and identities
//===----------------------------------------------------------------------===//

class DuplicateTypeDialect : public Dialect {
public:
  explicit DuplicateTypeDialect(PelmoContext *ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<DuplicateTypeDialect>()) {
    // PromiseDialect registers the same class, so whichever of the two dialects is loaded second
    // in a context hits the fatal error.
    addTypes<ShadeType>();
  }
  static constexpr StringRef getDialectNamespace() { return "duplicate"; }
};

TEST(ContextDeathTest, RegisteringATypeClassTwiceIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The message names the type, 'promise.shade', and not the namespace "duplicate" of the dialect
  // that tried to register it again.
  EXPECT_DEATH(
      {
        PelmoContext ctx;
        ctx.getOrLoadDialect<PromiseDialect>();
        ctx.getOrLoadDialect<DuplicateTypeDialect>();
      },
      "a type class named 'promise.shade' .*is already registered");
}

TEST(ContextDeathTest, TypesOfAnUnloadedDialectAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No dialect that registers ShadeType is loaded in this context, and get() cannot create an
  // instance without that registration.
  EXPECT_DEATH(
      {
        PelmoContext ctx;
        (void)ShadeType::get(&ctx);
      },
      "never registered with the context");
}

/// Whether this build of the library counts live ops (builds with
/// assertions or a sanitizer do).
bool countsLiveOperations() {
  // Probes the library at run time: with one module alive, the count kept for its op name is 1 if
  // ops are counted. The context is declared first, so the module is destroyed before it.
  PelmoContext ctx;
  OwningOpRef<ModuleOp> module = ModuleOp::create(UnknownLoc::get(&ctx));
  return module.get().getOperation()->getName().getImpl()->getNumLiveOperations() == 1;
}

TEST(ContextDeathTest, ContextDestroyedBeforeItsOperationsIsFatal) {
  if (!countsLiveOperations())
    GTEST_SKIP() << "an optimised build without a sanitizer does not count live ops";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char *what;
    std::function<OwningOpRef<ModuleOp>(PelmoContext &)> make;
    const char *message;
  };
  // The cases cover both wordings. One module gives "1 operation ... is". The parsed one holds the
  // module, "x.a" twice, "x.b" and the nested "x.c", which makes 5 operations with 4 distinct
  // names, of which three are listed before the dots.
  const Case cases[] = {
      {"an empty module", [](PelmoContext &ctx) { return ModuleOp::create(UnknownLoc::get(&ctx)); },
       "PelmoContext destroyed while 1 operation it created is still alive "
       "\\('builtin.module'\\); destroy every module and operation before their context"},
      {"a parsed module with nested ops",
       [](PelmoContext &ctx) {
         // The "x" ops belong to no loaded dialect and are refused by default. Without this the
         // parse would fail and the expected message would never appear.
         ctx.allowUnregisteredDialects();
         return parseSourceString<ModuleOp>(R"(
           "x.a"() : () -> ()
           "x.b"() ({
             "x.c"() : () -> ()
           }) : () -> ()
           "x.a"() : () -> ()
         )", &ctx, "in");
       },
       "PelmoContext destroyed while 5 operations it created are still alive "
       "\\('builtin.module', 'x.a', 'x.b', \\.\\.\\.\\)"},
  };
  // A failed parse ends in std::abort(), which prints no matching message, so the case fails
  // instead of passing for the wrong reason.
  for (const Case &c : cases)
    EXPECT_DEATH(
        {
          // Declared before the context, so destroyed after it.
          OwningOpRef<ModuleOp> module;
          PelmoContext ctx;
          module = c.make(ctx);
          if (!module)
            std::abort();
        },
        c.message)
        << c.what;
}

// Empty on purpose: only the identity of the templates matters, not what they contain.
template <typename T> struct SomeTrait {};
template <typename T> struct OtherTrait {};

TEST(ContextTest, TypeIdentities) {
  EXPECT_EQ(TypeID::get<int>(), TypeID::get<int>());
  EXPECT_NE(TypeID::get<int>(), TypeID::get<unsigned>());
  // TypeID::get also accepts a class template that has no arguments. TraitTag wraps the template
  // in an ordinary type, and both spellings give the same identity.
  EXPECT_NE(TypeID::get<SomeTrait>(), TypeID::get<OtherTrait>());
  EXPECT_EQ(TypeID::get<SomeTrait>(), TypeID::get<detail::TraitTag<SomeTrait>>());
  EXPECT_FALSE(TypeID());

  using Resolver = detail::FallbackTypeIDResolver;
  // The identity depends on the text of the name: the same string gives the same ID again, and
  // another string gives a different one.
  TypeID byName = Resolver::registerImplicitTypeID("pelmo::memref::SomeInterface");
  EXPECT_EQ(byName, Resolver::registerImplicitTypeID("pelmo::memref::SomeInterface"));
  EXPECT_NE(byName, Resolver::registerImplicitTypeID("pelmo::memref::OtherInterface"));
  EXPECT_TRUE(byName);
}

} // namespace
