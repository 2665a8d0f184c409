//===- TypeID.cpp - Identities handed out by name -------------------------===//

#include "pelmo/IR/TypeID.h"

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

using namespace pelmo;

TypeID detail::FallbackTypeIDResolver::registerImplicitTypeID(
    StringRef qualifiedTypeName) {
  // One table for the process: names from every library share identities.
  // Entries are never removed, so the identity objects live forever.
  struct Registry {
    std::mutex mutex;
    std::deque<std::string> names;
    std::deque<SelfOwningTypeID> ids;
    std::unordered_map<std::string_view, TypeID> byName;
  };
  static Registry *registry = new Registry();

  std::lock_guard<std::mutex> lock(registry->mutex);
  std::string_view key(qualifiedTypeName.data(), qualifiedTypeName.size());
  auto it = registry->byName.find(key);
  if (it != registry->byName.end())
    return it->second;
  registry->names.emplace_back(key);
  registry->ids.emplace_back();
  TypeID id = registry->ids.back().getTypeID();
  registry->byName.emplace(std::string_view(registry->names.back()), id);
  return id;
}
