// Shared internals of the test host: handle registry, records, suite tables.
#pragma once

#include <mutex>
#include <string>

#include "tests/host/TestHost.h"

namespace testhost {
namespace detail {

enum class Kind { PropertySet, ParamSet, Param, Effect, Clip, Interact, DrawContext, ImageMemory, Mutex };

// Every object the plug-in may hold a handle to is registered while it lives, so a stale or
// foreign handle is answered with kOfxStatErrBadHandle instead of undefined behaviour.
void registerHandle(const void* p, Kind kind);
void unregisterHandle(const void* p, Kind kind);
bool isHandle(const void* p, Kind kind);

// Guards the host's records and objects inside each suite call; never held across an action.
std::recursive_mutex& hostMutex();

// The project lock of a host that holds one across its instance-changed actions (see
// Host::setHoldLockAcrossInstanceChanges), held for the scope when the host does and the call
// is one the lock covers. Taken before hostMutex, never while a thread holds hostMutex.
class ProjectLock {
public:
    explicit ProjectLock(bool covered);
    ~ProjectLock();
    ProjectLock(const ProjectLock&) = delete;
    ProjectLock& operator=(const ProjectLock&) = delete;

private:
    bool held;
};

// Appends to the current host's records (nothing when no host exists).
void protocolError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void rejectedWrite(const std::string& what);
bool propertyRejected(const std::string& name);

// Suite tables with process lifetime.
const void* fetchSuite(OfxPropertySetHandle host, const char* name, int version);
OfxHost* hostRecord();
extern const OfxPropertySuiteV1 kPropertySuiteV1;
extern const OfxParameterSuiteV1 kParameterSuiteV1;
extern const OfxParametricParameterSuiteV1 kParametricSuiteV1;
extern const OfxImageEffectSuiteV1 kImageEffectSuiteV1;
const void* serviceSuite(const std::string& name, int version);

// Standard property declarations of each kind of object.
void declareEffectDescriptorProps(PropertySet& props, const std::string& binaryPath);
void declareEffectInstanceProps(PropertySet& props, const std::string& context);
void declareClipDescriptorProps(PropertySet& props, const std::string& name);
void declareClipInstanceProps(PropertySet& props);
void declareParamProps(PropertySet& props, const std::string& name, const std::string& type);
void declareImageProps(PropertySet& props);

// An interact descriptor or instance (OfxInteractHandle).
struct InteractObject {
    explicit InteractObject(const std::string& what) : props(what, true) { registerHandle(this, Kind::Interact); }
    ~InteractObject() { unregisterHandle(this, Kind::Interact); }
    PropertySet props;
};

// Live drawing context of one overlay draw action (OfxDrawContextHandle).
struct DrawContextObject {
    DrawContextObject() { registerHandle(this, Kind::DrawContext); }
    ~DrawContextObject() { unregisterHandle(this, Kind::DrawContext); }
};

// Host-side access for the service suites.
std::vector<MessageRecord>& messageRecords();
std::vector<ProgressRecord>& progressRecords();
std::vector<DrawRecord>& drawRecords();
void countRedraw();
OfxStatus questionReply();
OfxStatus progressReply();
Instance* instanceOfHandle(const void* handle);
void setPersistentMessage(Instance* inst, const MessageRecord* record);
size_t liveMemoryBlocks();

// Lookup of the effect that owns a parameter set handle or a parameter.
Effect* effectOfParamSet(OfxParamSetHandle h);
Effect* effectOfParam(const Param* p);
// The instance behind an effect handle, or null for descriptors.
Instance* asInstance(Effect* e);

// True (and recorded) when the host refuses this parameter write, as the test asked: because a
// render of an instance is running, or because the calling thread is inside a render action.
// `what` names the parameter or the property set and property written.
bool refuseParamWriteDuringRender(const std::string& what);

// Parameter writes by the plug-in reach the owning instance (edit blocks, notifications).
void notePluginParamWrite(Effect* owner, const std::string& param);
// On a host that answers the plug-in's writes inside the write, sends the changes for the
// writes of one parameter suite call when it goes out of scope. Declared first in the call,
// so the changes are sent after the call has let go of the host's locks.
struct WriteAnswers {
    WriteAnswers() = default;
    ~WriteAnswers();
    WriteAnswers(const WriteAnswers&) = delete;
    WriteAnswers& operator=(const WriteAnswers&) = delete;
};
// Param suite edit blocks.
OfxStatus beginEditBlock(Effect* owner, const char* name);
OfxStatus endEditBlock(Effect* owner);

}  // namespace detail
}  // namespace testhost
