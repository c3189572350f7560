// The built module, loaded as a host loads it: dlopen() and its four entry
// points.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>

#include "addin/module.h"
#include "addin/registration.h"
#include "platform/text_files.h"
#include "tests/addin/test_host.h"

namespace qb {
namespace {

using RegisterFn = int (*)(char*, std::size_t);
using GetClassObjectFn = int (*)(const char*, int, void**);
using CanUnloadNowFn = int (*)();

/// The module, loaded for the test's duration.
class LoadedModule {
 public:
  // RTLD_NOW resolves every symbol during dlopen(), so an unresolved function fails the load here
  // and not at some later call. RTLD_LOCAL keeps the module's symbols out of other lookups, so the
  // tests reach it through this handle alone.
  LoadedModule() : handle_(dlopen(QB_ADDIN_MODULE, RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedModule() {
    // A failed dlopen() leaves a null handle, which must not reach dlclose().
    if (handle_) dlclose(handle_);
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // Looks the name up in this module's handle and gives null when it is not exported. Nothing
  // checks F against the exported signature, so the aliases above must match the module's entry
  // points exactly.
  template <typename F>
  F Entry(const char* name) const {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }

 private:
  void* handle_;
};

/// Sets an environment variable of the test process, and restores it.
class ScopedVariable {
 public:
  // Keeps the pointer to the name, not a copy, so the name must outlive this object. The old value
  // is copied, because setenv() may invalidate what getenv() returned.
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) previous_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      // A variable that was unset before is removed again, since an empty value is not the same as
      // none.
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// The last lookup uses the mangled name of qb::Disposition::EndSession(), a C++ function of the
// inner libraries. Finding it would mean that the module exports more than its C entry points.
TEST(ModuleTest, ExportsItsFourEntryPointsOnly) {
  LoadedModule module;
  ASSERT_TRUE(module.loaded()) << dlerror();
  for (const char* name : {"QuellboxRegisterServer", "QuellboxUnregisterServer", "QuellboxGetClassObject",
                           "QuellboxCanUnloadNow"}) {
    EXPECT_NE(module.Entry<void*>(name), nullptr) << name;
  }
  // The libraries inside stay the module's own.
  EXPECT_EQ(module.Entry<void*>("_ZN2qb11Disposition10EndSessionEv"), nullptr);
}

TEST(ModuleTest, RegisterWritesTheRegistrationNamingTheModuleAndUnregisterRemovesIt) {
  fakes::TempDir config;
  // Set before the entry points are called, so that they write below the temporary folder and not
  // in the real user's configuration.
  ScopedVariable xdg("XDG_CONFIG_HOME", config.path());
  LoadedModule module;
  ASSERT_TRUE(module.loaded()) << dlerror();

  char error[256] = "";
  ASSERT_EQ(module.Entry<RegisterFn>("QuellboxRegisterServer")(error, sizeof error), 0) << error;
  const std::string path = config / "quellbox/addins/Quellbox.Connect.ini";
  auto text = files::ReadAll(path);
  ASSERT_TRUE(text.ok());
  auto registration = ParseRegistration(text.value());
  ASSERT_TRUE(registration.ok());
  EXPECT_EQ(registration.value().friendly_name, "Quellbox");
  EXPECT_EQ(registration.value().description, "Quellbox E-Mail Service");
  EXPECT_EQ(registration.value().load_behavior, 3);
  // With a null second argument realpath() allocates the result, hence the free() below. The
  // registration is expected to hold this resolved absolute path, whatever form QB_ADDIN_MODULE
  // has.
  char* real = realpath(QB_ADDIN_MODULE, nullptr);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(registration.value().module_path, real);
  free(real);

  ASSERT_EQ(module.Entry<RegisterFn>("QuellboxUnregisterServer")(error, sizeof error), 0) << error;
  EXPECT_FALSE(files::Exists(path));
}

TEST(ModuleTest, ARegistrationThatCannotBeWrittenSaysWhy) {
  fakes::TempDir config;
  // A plain file takes the place of the folder "quellbox", so the folders for the registration
  // cannot be made.
  ASSERT_TRUE(files::Append(config / "quellbox", "a file", files::IfMissing::kCreate).ok());
  ScopedVariable xdg("XDG_CONFIG_HOME", config.path());
  LoadedModule module;
  ASSERT_TRUE(module.loaded()) << dlerror();
  char error[16];
  EXPECT_NE(module.Entry<RegisterFn>("QuellboxRegisterServer")(error, sizeof error), 0);
  // The buffer has 16 bytes, so a longer message is cut to 15 characters plus the terminating
  // zero.
  EXPECT_EQ(std::strlen(error), sizeof error - 1);  // cut to fit, terminated
  // A caller may pass no buffer at all; the failure is still reported through the result.
  EXPECT_NE(module.Entry<RegisterFn>("QuellboxRegisterServer")(nullptr, 0), 0);
}

TEST(ModuleTest, GivesTheConnectionClassOnlyForItsProgIdAndInterfaceVersion) {
  LoadedModule module;
  ASSERT_TRUE(module.loaded()) << dlerror();
  auto get = module.Entry<GetClassObjectFn>("QuellboxGetClassObject");
  // Starts out non-null, as its own address, so that the null checked below must have been written
  // by the entry point.
  void* factory = &factory;
  EXPECT_EQ(get("Quellbox.Disposition", kAddinInterfaceVersion, &factory), 1);
  EXPECT_EQ(factory, nullptr);
  EXPECT_EQ(get(nullptr, kAddinInterfaceVersion, &factory), 1);
  // The result tells the refusals apart: 1 for an unknown or null ProgId or a missing out pointer,
  // 2 for a known ProgId asked for with another interface version.
  EXPECT_EQ(get("Quellbox.Connect", kAddinInterfaceVersion + 1, &factory), 2);
  EXPECT_EQ(factory, nullptr);
  EXPECT_EQ(get("Quellbox.Connect", kAddinInterfaceVersion, nullptr), 1);
  EXPECT_EQ(get("Quellbox.Connect", kAddinInterfaceVersion, &factory), 0);
  EXPECT_NE(factory, nullptr);
}

TEST(ModuleTest, AHostConnectsTheAddinThroughTheModule) {
  fakes::TestHost h;  // only its world and working directory are used
  h.w.SetUpAccount();
  LoadedModule module;
  ASSERT_TRUE(module.loaded()) << dlerror();
  auto can_unload = module.Entry<CanUnloadNowFn>("QuellboxCanUnloadNow");
  void* factory = nullptr;
  ASSERT_EQ(module.Entry<GetClassObjectFn>("QuellboxGetClassObject")("Quellbox.Connect", kAddinInterfaceVersion,
                                                                     &factory),
            0);
  // Holding the class factory does not keep the module loaded; a living connection does, as the 1
  // after CreateInstance() shows.
  EXPECT_EQ(can_unload(), 0);

  // Declared after the module, so that an early return from a failed ASSERT destroys the
  // connection before dlclose() unmaps the code of its destructor.
  std::unique_ptr<AddinConnection> addin = static_cast<AddinClassFactory*>(factory)->CreateInstance(h.w.ctx);
  EXPECT_EQ(can_unload(), 1);
  ASSERT_TRUE(addin->OnConnection(h.w.app, h.addin).ok());
  ASSERT_TRUE(addin->OnStartupComplete().ok());
  EXPECT_NE(h.Bar(), nullptr);
  EXPECT_EQ(h.w.ctx.RunState, "OK");
  ASSERT_TRUE(h.SyncEnds().ok());
  EXPECT_EQ(h.Runs(), 1);

  ASSERT_TRUE(addin->OnBeginShutdown().ok());
  ASSERT_TRUE(addin->OnDisconnection().ok());
  EXPECT_EQ(h.PositionFile(), "0\r\n0\r\n0\r\n");
  // The connection must be gone, not just disconnected, before the module answers 0 again.
  addin.reset();
  EXPECT_EQ(can_unload(), 0);
}

}  // namespace
}  // namespace qb
