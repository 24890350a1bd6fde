// The test host itself: loading the binary, the actions, instances, clips and images, and the
// image-effect suite.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "tests/host/HostInternal.h"

namespace testhost {

// ---------------------------------------------------------------------------------------------
// Handle registry, current host and records.

namespace detail {
namespace {

// Function-local static, so the mutex exists before the first handle is registered, whatever order
// the translation units are initialised in. Every read or write of the registry map goes through
// it.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

// One address may stand for two objects (an object and its first member): one bit per kind.
std::unordered_map<const void*, unsigned>& registry() {
    // Maps each registered address to a bitmask of kinds. An entry exists only while at least one
    // bit is set; unregisterHandle erases it when the last bit goes.
    static std::unordered_map<const void*, unsigned> r;
    return r;
}

// One bit per kind: a kind whose enum value is 2 maps to 4. Every Kind value must stay below the
// bit width of unsigned for the masks to stay distinct.
unsigned bit(Kind k) { return 1u << static_cast<unsigned>(k); }

// The one live Host, or null. The Host constructor sets it and the destructor clears it, both
// under hostMutex. The free functions below use it to route records, replies and suite lookups to
// that host.
Host* g_current = nullptr;

}  // namespace

// ORs in the kind's bit, so registering an address twice as the same kind changes nothing.
// Registering it as a second kind adds a bit beside the first, as for an object and its first
// member at the same address.
void registerHandle(const void* p, Kind kind) {
    std::lock_guard<std::mutex> lock(registryMutex());
    registry()[p] |= bit(kind);
}

// Clears only this kind's bit, so an address shared by two objects stays valid for the other kind.
// An unknown address is ignored. The entry is erased once no bit remains.
void unregisterHandle(const void* p, Kind kind) {
    std::lock_guard<std::mutex> lock(registryMutex());
    auto it = registry().find(p);
    if (it == registry().end()) return;
    it->second &= ~bit(kind);
    if (!it->second) registry().erase(it);
}

// Null is never a handle. Otherwise the result is true only when the address carries this kind's
// bit. Pointers handed back by the plug-in are checked here before any cast or dereference.
bool isHandle(const void* p, Kind kind) {
    if (!p) return false;
    std::lock_guard<std::mutex> lock(registryMutex());
    auto it = registry().find(p);
    return it != registry().end() && (it->second & bit(kind)) != 0;
}

// Recursive because a host function holding it calls an action in the plug-in, and the plug-in
// then calls suite functions that lock it again on the same thread.
std::recursive_mutex& hostMutex() {
    static std::recursive_mutex m;
    return m;
}

namespace {
// Recursive: the plug-in writes values from inside the instance-changed action that holds it.
std::recursive_mutex& projectMutex() {
    static std::recursive_mutex m;
    return m;
}
}  // namespace

// Locks only when the caller asks, a host exists and that host's identity holds the lock across
// instance changes. `held` stores the decision, so the destructor unlocks exactly what was locked
// even if the current host changes meanwhile.
ProjectLock::ProjectLock(bool covered) : held(covered && g_current && g_current->holdsLockAcrossInstanceChanges()) {
    if (held) projectMutex().lock();
}

ProjectLock::~ProjectLock() {
    if (held) projectMutex().unlock();
}

}  // namespace detail

// Gives this file's free functions a way into a Host's record lists, counters, replies and
// switches. Callers take hostMutex around the lists they touch, except where noted.
struct HostAccess {
    static std::vector<std::string>& errors(Host& h) { return h.protocolErrors_; }
    static std::vector<std::string>& rejected(Host& h) { return h.rejectedWrites_; }
    static std::vector<MessageRecord>& messages(Host& h) { return h.messages_; }
    static std::vector<ProgressRecord>& progress(Host& h) { return h.progress_; }
    static std::vector<DrawRecord>& draws(Host& h) { return h.drawCalls_; }
    // Counts redraw requests made by the plug-in; nothing is recorded beyond the count.
    static void redraw(Host& h) { ++h.redraws_; }
    static OfxStatus questionReply(Host& h) { return h.questionReply_; }
    static OfxStatus progressReply(Host& h) { return h.progressReply_; }
    static bool abort(Host& h) { return h.abort_; }
    static std::vector<std::string>& suites(Host& h) { return h.fetchedSuites_; }
    static const std::set<Instance*>& instances(Host& h) { return h.instances_; }
    static bool refusesWritesDuringRender(Host& h) { return h.refuseWritesDuringRender_; }
    static bool refusesWritesOnRenderThreads(Host& h) { return h.refuseWritesOnRenderThreads_; }
    static bool answersInsideWrites(Host& h) { return h.answerInsideWrites_; }
    static void answerWritesOfThisCall(Host& h) { h.answerWritesOfThisCall(); }
    // The old option texts are moved into the host's retired list rather than dropped, so their
    // storage lives as long as the host.
    static void retire(Host& h, std::vector<std::string> texts) { h.retiredOptionTexts_.push_back(std::move(texts)); }
    static std::vector<std::string>& refusedParamWrites(Host& h) { return h.refusedParamWrites_; }
    static const std::function<void(const std::string&)>& imageFetchHook(Host& h) { return h.imageFetchHook_; }
};

namespace detail {

namespace {
// Records kept while no host exists (a plug-in calling after the host went away).
std::vector<MessageRecord> g_orphanMessages;
// Used by messageRecords, progressRecords and drawRecords when g_current is null. These records
// are never attached to a later host.
std::vector<ProgressRecord> g_orphanProgress;
std::vector<DrawRecord> g_orphanDraws;
}  // namespace

// Formats into a 1024-byte buffer, so longer messages are cut off there. With a host, the text
// joins its protocol error list for the test to inspect. Without one it goes to stderr instead of
// being lost.
void protocolError(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::lock_guard<std::recursive_mutex> lock(hostMutex());
    if (g_current) HostAccess::errors(*g_current).push_back(buf);
    else std::fprintf(stderr, "testhost: %s\n", buf);
}

// With no host the rejected write is not recorded anywhere.
void rejectedWrite(const std::string& what) {
    std::lock_guard<std::recursive_mutex> lock(hostMutex());
    if (g_current) HostAccess::rejected(*g_current).push_back(what);
}

// False when no host exists. Otherwise true when the current identity lists the property name as
// rejected.
bool propertyRejected(const std::string& name) {
    return g_current && g_current->identity().rejectedProperties.count(name) != 0;
}

// The reference is chosen at call time: the current host's list, or the orphan list when no host
// exists. It must not be kept across host creation or teardown.
std::vector<MessageRecord>& messageRecords() {
    return g_current ? HostAccess::messages(*g_current) : g_orphanMessages;
}
std::vector<ProgressRecord>& progressRecords() {
    return g_current ? HostAccess::progress(*g_current) : g_orphanProgress;
}
std::vector<DrawRecord>& drawRecords() { return g_current ? HostAccess::draws(*g_current) : g_orphanDraws; }
void countRedraw() {
    if (g_current) HostAccess::redraw(*g_current);
}
// With no host, questions are answered Yes and progress reports continue with OK.
OfxStatus questionReply() { return g_current ? HostAccess::questionReply(*g_current) : kOfxStatReplyYes; }
OfxStatus progressReply() { return g_current ? HostAccess::progressReply(*g_current) : kOfxStatOK; }

// Descriptors and null give null. The static_cast is only reached when isInstance() says the
// Effect is an Instance.
Instance* asInstance(Effect* e) { return e && e->isInstance() ? static_cast<Instance*>(e) : nullptr; }

// Checks the registry first, so a stray pointer, a descriptor handle or null is never dereferenced
// as an Effect. The const_cast is needed because action handles arrive as const void*.
Instance* instanceOfHandle(const void* handle) {
    if (!isHandle(handle, Kind::Effect)) return nullptr;
    return asInstance(reinterpret_cast<Effect*>(const_cast<void*>(handle)));
}

}  // namespace detail

Host* Host::current() { return detail::g_current; }

// With the build macro defined, the bundle directory comes from it. Otherwise the path is
// relative, and dlopen resolves a path containing a slash against the current working directory.
std::string defaultBundleBinary() {
#ifdef QUORVEL_TEST_BUNDLE
    return std::string(QUORVEL_TEST_BUNDLE) + "/Contents/Linux-x86-64/quorvel.ofx";
#else
    return "quorvel.ofx.bundle/Contents/Linux-x86-64/quorvel.ofx";
#endif
}

// ---------------------------------------------------------------------------------------------
// Images and clips.

int Image::componentCount() const {
    // Unknown component strings give 0, which makes withFormat produce zero row bytes and no pixel
    // data.
    if (components == kOfxImageComponentRGBA) return 4;
    if (components == kOfxImageComponentRGB) return 3;
    if (components == kOfxImageComponentAlpha) return 1;
    return 0;
}

// Half and short both take 2 bytes. An unknown depth gives 0, with the same zero-size effect as
// unknown components.
int Image::bytesPerComponent() const {
    if (depth == kOfxBitDepthByte) return 1;
    if (depth == kOfxBitDepthShort || depth == kOfxBitDepthHalf) return 2;
    if (depth == kOfxBitDepthFloat) return 4;
    return 0;
}

// Rows are packed with no padding. For bounds {0,0,4,3} in float RGBA: rowBytes = 4 × 4 × 4 = 64,
// and data is 64 × 3 = 192 zero bytes. A negative height is clamped to 0 rows.
Image Image::withFormat(const OfxRectI& bounds, const std::string& depth, const std::string& components) {
    Image img;
    img.bounds = bounds;
    img.depth = depth;
    img.components = components;
    img.rowBytes = img.width() * img.componentCount() * img.bytesPerComponent();
    img.data.assign(static_cast<size_t>(img.rowBytes) * static_cast<size_t>(std::max(0, img.height())), 0);
    return img;
}

// The lambda captures `fill` by reference, which is valid because the other overload calls it only
// before returning.
Image Image::rgbaFloat(int width, int height, std::array<float, 4> fill) {
    return rgbaFloat(width, height, [&](int, int) { return fill; });
}

// Bounds start at the origin, so fill's (x, y) and pixel's coordinates agree. fill runs once per
// pixel, row by row, and its four floats are copied as 16 bytes.
Image Image::rgbaFloat(int width, int height, const std::function<std::array<float, 4>(int, int)>& fill) {
    Image img = withFormat(OfxRectI{0, 0, width, height}, kOfxBitDepthFloat, kOfxImageComponentRGBA);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::array<float, 4> v = fill(x, y);
            std::memcpy(img.pixel(x, y), v.data(), sizeof v);
        }
    return img;
}

// Delegates to the const overload so the format and range checks live in one place.
float* Image::pixel(int x, int y) {
    return const_cast<float*>(static_cast<const Image*>(this)->pixel(x, y));
}

// Coordinates are in the image's bounds space, not from zero. With bounds x1 = 10, y1 = 20 and
// rowBytes 64, pixel (12, 21) sits at 1 × 64 + 2 × 16 = 96 bytes. rowBytes is used rather than the
// width, so rows widened by extra row bytes are still addressed right. 16 is four 4-byte floats.
const float* Image::pixel(int x, int y) const {
    if (depth != kOfxBitDepthFloat || components != kOfxImageComponentRGBA)
        throw std::logic_error("Image::pixel needs a float RGBA image");
    if (x < bounds.x1 || x >= bounds.x2 || y < bounds.y1 || y >= bounds.y2)
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") outside the image");
    const size_t offset = static_cast<size_t>(y - bounds.y1) * static_cast<size_t>(rowBytes) +
                          static_cast<size_t>(x - bounds.x1) * 16u;
    return reinterpret_cast<const float*>(data.data() + offset);
}

// Descriptor properties are always declared; instance properties are added only for clip
// instances. The property set's name says which kind it is.
Clip::Clip(const std::string& name, bool instance)
    : name_(name), props_((instance ? "clip instance " : "clip ") + name, true) {
    detail::declareClipDescriptorProps(props_, name);
    if (instance) detail::declareClipInstanceProps(props_);
    // Registration comes last, so the clip becomes a valid handle only once its properties are
    // declared.
    detail::registerHandle(this, detail::Kind::Clip);
}

Clip::~Clip() { detail::unregisterHandle(this, detail::Kind::Clip); }

// The handle is the clip's own address; ClipAccess::clip turns it back after checking the
// registry.
OfxImageClipHandle Clip::handle() const { return reinterpret_cast<OfxImageClipHandle>(const_cast<Clip*>(this)); }

// Replaces any earlier default image. It writes the format into both the current and the unmapped
// properties, so the plug-in sees one consistent format, and it marks the clip connected.
void Clip::setImage(const Image& image) {
    image_ = std::make_unique<Image>(image);
    props_.setString(kOfxImageEffectPropPixelDepth, image.depth);
    props_.setString(kOfxImageEffectPropComponents, image.components);
    props_.setString(kOfxImageClipPropUnmappedPixelDepth, image.depth);
    props_.setString(kOfxImageClipPropUnmappedComponents, image.components);
    props_.setString(kOfxImageEffectPropPreMultiplication, image.premultiplication);
    props_.setDouble(kOfxImagePropPixelAspectRatio, image.pixelAspectRatio);
    setConnected(true);
}

// The first image set, timed or not, also becomes the default image and sets the clip's format and
// connection. Later timed images only add map entries and leave the format properties alone.
// Lookup later matches the double time exactly.
void Clip::setImageAt(double time, const Image& image) {
    if (!image_) setImage(image);
    imagesAtTime_[time] = image;
}

void Clip::setConnected(bool connected) { props_.setInt(kOfxImageClipPropConnected, connected ? 1 : 0); }

bool Clip::connected() const { return props_.getInt(kOfxImageClipPropConnected) != 0; }

const Image* Clip::imageAt(double time) const {
    auto it = imagesAtTime_.find(time);
    if (it != imagesAtTime_.end()) return &it->second;
    return image_.get();
}

// ---------------------------------------------------------------------------------------------
// Host identities.

HostIdentity HostIdentity::generic() { return HostIdentity{}; }

// Preset identity advertising CUDA rendering with streams and OpenCL rendering. Every field not
// set here keeps HostIdentity's default.
HostIdentity HostIdentity::resolve() {
    HostIdentity id;
    id.name = "DaVinciResolve";
    id.label = "DaVinci Resolve";
    id.versionLabel = "19.1";
    id.versionMajor = 19;
    id.versionMinor = 1;
    id.supportsCudaRender = true;
    id.supportsCudaStream = true;
    id.supportsOpenCLRender = true;
    return id;
}

// Preset identity that limits the parameter pages to 16, each a grid of 10 rows by 5 columns.
// buildHostProps publishes these limits.
HostIdentity HostIdentity::flame() {
    HostIdentity id;
    id.name = "com.autodesk.flame";
    id.label = "Flame";
    id.versionLabel = "2025.1";
    id.versionMajor = 2025;
    id.versionMinor = 1;
    id.maxPages = 16;
    id.pageRows = 10;
    id.pageColumns = 5;
    return id;
}

// Preset identity with a micro version and custom parameter interacts as well as CUDA rendering
// with streams. It does not advertise OpenCL.
HostIdentity HostIdentity::nuke() {
    HostIdentity id;
    id.name = "uk.co.thefoundry.nuke";
    id.label = "Nuke";
    id.versionLabel = "15.1v1";
    id.versionMajor = 15;
    id.versionMinor = 1;
    id.versionMicro = 1;
    id.supportsCudaRender = true;
    id.supportsCudaStream = true;
    id.supportsCustomInteract = true;
    return id;
}

// Preset identity with the same GPU modes as the preset above with CUDA and OpenCL; only its name
// and label differ.
HostIdentity HostIdentity::fusion() {
    HostIdentity id;
    id.name = "com.blackmagicdesign.Fusion";
    id.label = "Fusion";
    id.versionLabel = "19.1";
    id.versionMajor = 19;
    id.versionMinor = 1;
    id.supportsCudaRender = true;
    id.supportsCudaStream = true;
    id.supportsOpenCLRender = true;
    return id;
}

// ---------------------------------------------------------------------------------------------
// Suite fetching and the OfxHost record.

namespace detail {

// A null name is refused before anything is recorded. Every other request is logged as "name vN",
// including ones then refused. Suites the identity withholds return null at any version, as a host
// without them would. Only version 1 of the four core suites is served here; other names and
// versions go to serviceSuite. The host lock is held for the whole lookup.
const void* fetchSuite(OfxPropertySetHandle, const char* name, int version) {
    std::lock_guard<std::recursive_mutex> lock(hostMutex());
    if (!name) return nullptr;
    const std::string n(name);
    if (g_current) {
        HostAccess::suites(*g_current).push_back(n + " v" + std::to_string(version));
        if (g_current->identity().withheldSuites.count(n)) return nullptr;
    }
    if (n == kOfxPropertySuite && version == 1) return &kPropertySuiteV1;
    if (n == kOfxParameterSuite && version == 1) return &kParameterSuiteV1;
    if (n == kOfxImageEffectSuite && version == 1) return &kImageEffectSuiteV1;
    if (n == kOfxParametricParameterSuite && version == 1) return &kParametricSuiteV1;
    return serviceSuite(n, version);
}

// One static OfxHost is shared by every load. load fills its host field with the current host's
// property handle before setHost, and the Host destructor clears it.
OfxHost* hostRecord() {
    static OfxHost record{nullptr, fetchSuite};
    return &record;
}

}  // namespace detail

namespace {

// Keyed by the path string exactly as given, so two different spellings of the same file get
// separate entries.
std::map<std::string, void*>& openedBinaries() {
    static std::map<std::string, void*> opened;
    return opened;
}

// The plug-in binaries stay open for the process: plug-ins keep process-wide state.
void* openBinary(const std::string& path, std::string& error) {
    std::map<std::string, void*>& opened = openedBinaries();
    auto it = opened.find(path);
    if (it != opened.end()) return it->second;
    // RTLD_NOW resolves every symbol at open, so a missing one fails here instead of in the middle
    // of a test. RTLD_LOCAL keeps the plug-in's symbols out of the global namespace.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        // dlerror may return null, so a fixed text stands in for it.
        const char* e = dlerror();
        error = e ? e : "unknown dlopen error";
        return nullptr;
    }
    opened[path] = lib;
    return lib;
}

// CUDA stand-in functions, found among the plug-in's own dependencies (the test build links it).
struct CudaFns {
    // These signatures match the CUDA runtime's cudaMalloc, cudaFree and cudaMemcpy, whose result
    // 0 means success, which is how every call below is checked.
    int (*malloc)(void**, size_t) = nullptr;
    int (*free)(void*) = nullptr;
    int (*memcpy)(void*, const void*, size_t, int) = nullptr;
    // A CUDA render needs all three functions; getImage refuses one when any is missing.
    bool ok() const { return malloc && free && memcpy; }
};
// These values match the CUDA runtime's cudaMemcpyHostToDevice and cudaMemcpyDeviceToHost.
constexpr int kCudaMemcpyHostToDevice = 1;
constexpr int kCudaMemcpyDeviceToHost = 2;

// Shared by every host and instance in the process, and overwritten on each load.
CudaFns& cudaFns() {
    static CudaFns fns;
    return fns;
}

// dlsym on the plug-in's handle also searches the libraries it depends on. A symbol that is not
// found leaves its pointer null, which makes ok() false.
void resolveCuda(void* lib) {
    CudaFns& f = cudaFns();
    f.malloc = reinterpret_cast<int (*)(void**, size_t)>(dlsym(lib, "cudaMalloc"));
    f.free = reinterpret_cast<int (*)(void*)>(dlsym(lib, "cudaFree"));
    f.memcpy = reinterpret_cast<int (*)(void*, const void*, size_t, int)>(dlsym(lib, "cudaMemcpy"));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Host.

namespace {

// The actions the calling thread is inside of, and the plug-in's parameter writes made in them.
// A host answers each write with an instance change once the action that made it has ended, on
// that action's own thread, whatever the other threads are running meanwhile.
struct ThreadActions {
    // Nesting count of host-driven actions on this thread. Only a return to 0 triggers delivery.
    int depth = 0;
    // Set while deliverPendingEdits runs on this thread. The changes it sends run actions, and
    // their own leave would otherwise re-enter delivery.
    bool delivering = false;
    Instance* outermost = nullptr;  // the instance the outermost action is about, if any
    // Writes the plug-in made on this thread while depth was above 0, each paired with its
    // instance.
    std::vector<std::pair<Instance*, std::string>> edits;
    // On a host that answers writes inside the write: the writes of the parameter suite call
    // under way, and how deep the changes answering writes are nested.
    std::vector<std::pair<Instance*, std::string>> answerNow;
    // How deep answerWritesOfThisCall calls are nested; capped at 100.
    int answering = 0;
};

// thread_local, so each thread's nesting and queued writes stay apart, as the rule above requires.
thread_local ThreadActions tActions;

// Only the outermost action records its instance; nested actions keep it. A null instance
// (descriptor actions, load) is allowed and leaves no instance to receive outside writes.
void enterAction(Instance* instance) {
    if (tActions.depth++ == 0) tActions.outermost = instance;
}

// True when the thread's outermost action has just ended.
bool leaveAction() { return --tActions.depth == 0; }

}  // namespace

// The environment variable switches answering inside writes on only when it is exactly "1". A
// second Host throws before it becomes current, so the first host's records stay intact.
Host::Host(HostIdentity identity) : identity_(std::move(identity)) {
    const char* inside = std::getenv("QUORVEL_TESTHOST_ANSWER_INSIDE_WRITES");
    answerInsideWrites_ = inside && std::string(inside) == "1";
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    if (detail::g_current) throw std::logic_error("only one testhost::Host may exist at a time");
    detail::g_current = this;
    buildHostProps();
}

Host::~Host() {
    std::set<Instance*> survivors;
    {
        std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
        survivors = instances_;
    }
    // Works on a copy taken under the lock, so the actions sent here may change instances_ without
    // disturbing the loop.
    for (Instance* inst : survivors) {
        // An instance outliving its host is destroyed here; its destructor then does nothing.
        callAction(kOfxActionDestroyInstance, inst->handle(), nullptr, nullptr);
        inst->host_ = nullptr;
    }
    instances_.clear();
    // Unload is sent only when Load succeeded; load clears loaded_ on a failing Load.
    if (loaded_) callAction(kOfxActionUnload, nullptr, nullptr, nullptr);
    // Every map entry pointing at this library is removed before dlclose, so a later load opens
    // the file again instead of reusing a closed handle.
    if (closeAtUnload_ && library_) {
        std::map<std::string, void*>& opened = openedBinaries();
        // erase returns the next iterator, so the loop advances on both branches.
        for (auto it = opened.begin(); it != opened.end();) it = it->second == library_ ? opened.erase(it) : std::next(it);
        dlclose(library_);
    }
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    // Clears the shared record's host pointer, since the properties it pointed at go with this
    // host.
    detail::hostRecord()->host = nullptr;
    detail::g_current = nullptr;
}

// Fixed capabilities mixed with ones taken from the identity. Everything is made read-only at the
// end, so plug-in writes to the host properties fail. A maximum parameter count of -1 means
// unlimited in OFX. The GPU support flags are strings, as the OFX render-support properties are.
void Host::buildHostProps() {
    hostProps_ = std::make_unique<PropertySet>("host", true);
    PropertySet& p = *hostProps_;
    const HostIdentity& id = identity_;
    p.setString(kOfxPropType, kOfxTypeImageEffectHost);
    p.setString(kOfxPropName, id.name);
    p.setString(kOfxPropLabel, id.label);
    p.setInts(kOfxPropVersion, {id.versionMajor, id.versionMinor, id.versionMicro});
    p.setString(kOfxPropVersionLabel, id.versionLabel);
    p.setInts(kOfxPropAPIVersion, {id.apiVersionMajor, id.apiVersionMinor});
    p.setInt(kOfxImageEffectHostPropIsBackground, id.isBackground ? 1 : 0);
    p.setInt(kOfxImageEffectPropSupportsOverlays, id.supportsOverlays ? 1 : 0);
    p.setInt(kOfxImageEffectPropSupportsMultiResolution, 1);
    p.setInt(kOfxImageEffectPropSupportsTiles, 1);
    p.setInt(kOfxImageEffectPropTemporalClipAccess, 1);
    p.setStrings(kOfxImageEffectPropSupportedComponents,
                 {kOfxImageComponentRGBA, kOfxImageComponentRGB, kOfxImageComponentAlpha});
    p.setStrings(kOfxImageEffectPropSupportedContexts,
                 {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral, kOfxImageEffectContextTransition,
                  kOfxImageEffectContextGenerator});
    p.setStrings(kOfxImageEffectPropSupportedPixelDepths,
                 {kOfxBitDepthFloat, kOfxBitDepthHalf, kOfxBitDepthShort, kOfxBitDepthByte});
    p.setInt(kOfxImageEffectPropSupportsMultipleClipDepths, 0);
    p.setInt(kOfxImageEffectPropSupportsMultipleClipPARs, 0);
    p.setInt(kOfxImageEffectPropSetableFrameRate, 0);
    p.setInt(kOfxImageEffectPropSetableFielding, 0);
    p.setInt(kOfxImageEffectInstancePropSequentialRender, 2);
    p.setInt(kOfxParamHostPropSupportsCustomInteract, id.supportsCustomInteract ? 1 : 0);
    p.setInt(kOfxParamHostPropSupportsStringAnimation, 1);
    p.setInt(kOfxParamHostPropSupportsChoiceAnimation, 1);
    p.setInt(kOfxParamHostPropSupportsBooleanAnimation, 1);
    p.setInt(kOfxParamHostPropSupportsCustomAnimation, 0);
    p.setInt(kOfxParamHostPropSupportsParametricAnimation, 0);
    p.setInt(kOfxParamHostPropMaxParameters, -1);
    p.setInt(kOfxParamHostPropMaxPages, id.maxPages);
    p.setInts(kOfxParamHostPropPageRowColumnCount, {id.pageRows, id.pageColumns});
    p.setPointer(kOfxPropHostOSHandle, nullptr);
    p.setString(kOfxImageEffectHostPropNativeOrigin, kOfxHostNativeOriginBottomLeft);
    p.setInt(kOfxImageEffectPropRenderQualityDraft, 0);
    p.setString(kOfxImageEffectPropOpenGLRenderSupported, "false");
    p.setString(kOfxImageEffectPropCudaRenderSupported, id.supportsCudaRender ? "true" : "false");
    p.setString(kOfxImageEffectPropCudaStreamSupported, id.supportsCudaStream ? "true" : "false");
    p.setString(kOfxImageEffectPropOpenCLRenderSupported, id.supportsOpenCLRender ? "true" : "false");
    p.setString(kOfxImageEffectPropMetalRenderSupported, id.supportsMetalRender ? "true" : "false");
    p.makeAllReadOnly();
}

// Order: open the binary (cached per path), find the two exported entry points, check the index,
// API name and version, point the shared host record at this host, call setHost, then send Load.
// loaded_ is set before Load because callAction requires it, and cleared if Load returns anything
// but OK or ReplyDefault. A second load throws even after a failed one that left loaded_ false
// only if loaded_ is true, so a failed Load may be retried.
void Host::load(const std::string& binaryPath, int pluginIndex) {
    if (loaded_) throw std::logic_error("testhost: already loaded");
    std::string error;
    library_ = openBinary(binaryPath, error);
    if (!library_) throw std::runtime_error("cannot open plug-in binary " + binaryPath + ": " + error);
    // dlsym returns null for a missing export, which the check two lines below turns into an
    // exception.
    auto count = reinterpret_cast<int (*)()>(dlsym(library_, "OfxGetNumberOfPlugins"));
    auto get = reinterpret_cast<OfxPlugin* (*)(int)>(dlsym(library_, "OfxGetPlugin"));
    if (!count || !get) throw std::runtime_error(binaryPath + " does not export OfxGetNumberOfPlugins/OfxGetPlugin");
    // Example: a binary exporting 2 plug-ins accepts index 0 or 1; index 2 throws with both
    // numbers in the message.
    pluginCount_ = count();
    if (pluginIndex < 0 || pluginIndex >= pluginCount_)
        throw std::runtime_error(binaryPath + " has " + std::to_string(pluginCount_) + " plug-ins, no index " +
                                 std::to_string(pluginIndex));
    plugin_ = get(pluginIndex);
    if (!plugin_) throw std::runtime_error("OfxGetPlugin(" + std::to_string(pluginIndex) + ") returned null");
    // pluginApi is checked for null before strcmp reads it.
    if (!plugin_->pluginApi || std::strcmp(plugin_->pluginApi, kOfxImageEffectPluginApi) != 0 ||
        plugin_->apiVersion != kOfxImageEffectPluginApiVersion)
        throw std::runtime_error("plug-in is not an image effect of API version 1");
    if (!plugin_->setHost || !plugin_->mainEntry) throw std::runtime_error("plug-in lacks setHost or mainEntry");
    binaryPath_ = binaryPath;
    resolveCuda(library_);
    // setHost receives the record only after its host field points at this host's properties, so
    // the plug-in can read them at once.
    detail::hostRecord()->host = hostProps_->handle();
    plugin_->setHost(detail::hostRecord());
    loaded_ = true;
    loadStatus_ = callAction(kOfxActionLoad, nullptr, nullptr, nullptr);
    if (loadStatus_ != kOfxStatOK && loadStatus_ != kOfxStatReplyDefault) loaded_ = false;
}

void Host::requireLoaded() const {
    if (!loaded_) throw std::logic_error("testhost: plug-in not loaded");
}

// Throws if not loaded. The handle is resolved through the registry, so descriptor and null
// handles count toward nesting without naming an instance. An exception leaving the plug-in
// becomes a protocol error and ErrUnknown. When this was the thread's outermost action, the
// plug-in's parameter writes are answered as instance changes before the status is returned.
OfxStatus Host::callAction(const char* action, const void* handle, PropertySet* inArgs, PropertySet* outArgs) {
    requireLoaded();
    enterAction(detail::instanceOfHandle(handle));
    OfxStatus st;
    try {
        st = plugin_->mainEntry(action, handle, inArgs ? inArgs->handle() : nullptr,
                                outArgs ? outArgs->handle() : nullptr);
    } catch (...) {
        detail::protocolError("an exception escaped the plug-in's %s", action);
        st = kOfxStatErrUnknown;
    }
    if (leaveAction()) deliverPendingEdits();
    return st;
}

// Unlike callAction this does not require a load, and it never passes out-arguments. The owner is
// taken from the interact's effect-instance pointer, checked against the registry, so writes made
// in overlay actions are delivered to that instance.
OfxStatus Host::callInteract(OfxPluginEntryPoint* entry, const char* action, const void* handle,
                             PropertySet* inArgs) {
    // An interact instance names its effect instance; the descriptor names none.
    Instance* owner = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
        if (detail::isHandle(handle, detail::Kind::Interact)) {
            const PropertySet& props = static_cast<const detail::InteractObject*>(handle)->props;
            if (props.has(kOfxPropEffectInstance))
                owner = detail::instanceOfHandle(props.getPointer(kOfxPropEffectInstance));
        }
    }
    enterAction(owner);
    OfxStatus st;
    try {
        st = entry(action, handle, inArgs ? inArgs->handle() : nullptr, nullptr);
    } catch (...) {
        detail::protocolError("an exception escaped the overlay interact's %s", action);
        st = kOfxStatErrUnknown;
    }
    if (leaveAction()) deliverPendingEdits();
    return st;
}

// An instance destroyed meanwhile, or not (or no longer) created, hears nothing; nor does any
// when the host echoes no edits. Under the host lock.
void Host::dropUnheardEdits(std::vector<std::pair<Instance*, std::string>>& edits) const {
    // Precondition: the host lock is held. For example, an edit for an instance whose destructor
    // has already set its status to failed, or one missing from instances_, is removed. Every edit
    // is removed when plug-in edits are not echoed.
    edits.erase(std::remove_if(edits.begin(), edits.end(),
                               [&](const std::pair<Instance*, std::string>& e) {
                                   return !notifyPluginEdits_ || !instances_.count(e.first) ||
                                          e.first->creationStatus_ != kOfxStatOK;
                               }),
                edits.end());
}

// Delivers what this thread's actions wrote, and what was written outside any action (by a
// thread of the plug-in's own, or by a test calling into it) to the instance this thread's
// outermost action was about: such writes wait for the next action on their instance to end.
// The changes sent run actions of their own, whose writes are delivered in the next round.
void Host::deliverPendingEdits() {
    // A nested call, made from inside a change this loop sends, returns at once. The writes it
    // would deliver stay in tActions.edits for the loop's next round.
    if (tActions.delivering) return;
    tActions.delivering = true;
    // Kept locally because actions run while sending set tActions.outermost again; the pending
    // list is read only for the instance of the action that ended.
    Instance* outermost = std::exchange(tActions.outermost, nullptr);
    // Each round answers the writes made while answering the previous round. If write A's change
    // makes the plug-in write B, round 2 delivers B. After 100 rounds with writes still coming,
    // the rest are discarded.
    for (int round = 0; round < 100; ++round) {
        std::vector<std::pair<Instance*, std::string>> edits;
        {
            std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
            edits.swap(tActions.edits);
            // Writes made outside any action join only if their instance is still live.
            if (outermost && instances_.count(outermost)) {
                for (std::string& name : outermost->pendingPluginEdits_) edits.emplace_back(outermost, std::move(name));
                outermost->pendingPluginEdits_.clear();
            }
            dropUnheardEdits(edits);
        }
        if (edits.empty()) {
            tActions.outermost = nullptr;
            tActions.delivering = false;
            return;
        }
        // Sent outside the host lock because each change calls into the plug-in. Writes made
        // during it collect in tActions.edits.
        for (const auto& [inst, name] : edits)
            inst->sendChange(name, kOfxTypeParameter, kOfxChangePluginEdited, inst->time_);
    }
    detail::protocolError("parameter writes keep answering each other's instance changes");
    // Writes left after the cap are dropped, so they are not delivered with the thread's next
    // action.
    tActions.edits.clear();
    tActions.outermost = nullptr;
    tActions.delivering = false;
}

// The changes are sent in the order of the writes, each a nested instance change of its own;
// the plug-in's writes from inside them are answered inside those writes in turn.
void Host::answerWritesOfThisCall() {
    // Called when a parameter-suite call ends with writes queued for immediate answer. Each queued
    // write gets its own change, in write order. Writes made inside those changes are answered by
    // nested calls, and the answering counter caps the nesting at 100 levels.
    std::vector<std::pair<Instance*, std::string>> edits;
    {
        std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
        edits.swap(tActions.answerNow);
        dropUnheardEdits(edits);
    }
    if (edits.empty()) return;
    if (tActions.answering >= 100) {
        detail::protocolError("parameter writes keep answering each other's instance changes");
        return;
    }
    ++tActions.answering;
    for (const auto& [inst, name] : edits) inst->sendChange(name, kOfxTypeParameter, kOfxChangePluginEdited, inst->time_);
    --tActions.answering;
}

// Makes a fresh descriptor each call and drops all context descriptors, since those are copies of
// the previous main descriptor.
OfxStatus Host::describe() {
    requireLoaded();
    described_ = std::make_unique<Effect>("effect descriptor", false);
    detail::declareEffectDescriptorProps(described_->props(), binaryPath_);
    contexts_.clear();
    lastStatus_ = callAction(kOfxActionDescribe, described_->handle(), nullptr, nullptr);
    return lastStatus_;
}

// Throws if describe has not run. Only the main descriptor's properties are copied, not its
// parameters or clips. The descriptor is stored before the action, so contextDescriptor finds it
// even when the action fails, and a repeat call for the same context replaces it.
OfxStatus Host::describeInContext(const std::string& context) {
    requireLoaded();
    if (!described_) throw std::logic_error("testhost: describeInContext before describe");
    auto desc = std::make_unique<Effect>("effect descriptor in context " + context, false);
    desc->props().copyFrom(described_->props());
    PropertySet in("describe-in-context arguments", true);
    in.declareString(kOfxImageEffectPropContext, {context});
    in.makeAllReadOnly();
    // The raw pointer is taken before the move, which leaves `desc` empty.
    Effect* raw = desc.get();
    contexts_[context] = std::move(desc);
    lastStatus_ = callAction(kOfxImageEffectActionDescribeInContext, raw->handle(), &in, nullptr);
    return lastStatus_;
}

const Effect& Host::described() const {
    if (!described_) throw std::logic_error("testhost: not described");
    return *described_;
}

const Effect& Host::contextDescriptor(const std::string& context) const {
    auto it = contexts_.find(context);
    if (it == contexts_.end()) throw std::out_of_range("testhost: context " + context + " not described");
    return *it->second;
}

// Instances created later copy the size into their project properties; defaultRegion reads it
// live, so it also affects existing instances.
void Host::setProjectSize(int width, int height) {
    projectW_ = width;
    projectH_ = height;
}

size_t Host::liveMemoryBlocks() const { return detail::liveMemoryBlocks(); }

// Describes on demand. Here describe must return exactly OK, while a context description may also
// return ReplyDefault. The instance is built before the create action. A failed creation clears
// host_, so its destructor sends nothing. On success the status is normalised from ReplyDefault to
// OK, because noteWrite and dropUnheardEdits test for exactly OK.
std::unique_ptr<Instance> Host::createInstance(const std::string& context) {
    requireLoaded();
    if (!described_ && describe() != kOfxStatOK) return nullptr;
    if (!contexts_.count(context)) {
        OfxStatus st = describeInContext(context);
        if (st != kOfxStatOK && st != kOfxStatReplyDefault) return nullptr;
    }
    // The instance joins instances_ only after the create action ends, so writes the plug-in makes
    // during creation are dropped when that action's delivery runs.
    std::unique_ptr<Instance> inst(new Instance(*this, context));
    inst->creationStatus_ = callAction(kOfxActionCreateInstance, inst->handle(), nullptr, nullptr);
    lastStatus_ = inst->creationStatus_;
    if (lastStatus_ != kOfxStatOK && lastStatus_ != kOfxStatReplyDefault) {
        inst->host_ = nullptr;  // never created: no DestroyInstance
        return nullptr;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
        inst->creationStatus_ = kOfxStatOK;
        instances_.insert(inst.get());
    }
    // The overlay is created after registration, so writes made from its create action can be
    // delivered to a live instance.
    inst->createOverlay();
    return inst;
}

// ---------------------------------------------------------------------------------------------
// Instance.

struct Instance::Overlay {
    // `entry` is the interact entry point read from the instance's properties. The interact
    // object's address is the handle passed to that entry.
    OfxPluginEntryPoint* entry = nullptr;
    std::unique_ptr<detail::InteractObject> interact;
};

// One image handed to the plug-in and not yet released; the instance owns it until release or the
// end of its render.
struct Instance::FetchedImage {
    std::string clip;
    bool output = false;
    const RenderInFlight* render = nullptr;  // the render it was fetched for; null outside one
    Image image;            // pixels in host memory (output: the buffer the plug-in writes)
    // Set only in CUDA renders. It is then the data pointer the plug-in receives, and is copied
    // back into `image` when an output is released.
    void* device = nullptr; // device copy in CUDA renders
    // The property set whose handle the plug-in gets as the image; releaseImage finds the image by
    // this handle.
    std::unique_ptr<PropertySet> props;
};

namespace {

// Starts from the descriptor's static value. When the parameter holds a value and declares a
// default, the default replaces it by value kind, and numeric values are padded with zeros or cut
// to valueCount. A 3-valued double with a 2-element default becomes {d0, d1, 0.0}. A string
// default of zero dimension becomes empty.
ParamValue defaultValueOf(const Param& p) {
    ParamValue v = p.staticValue();
    const PropertySet& props = p.props();
    if (!p.hasValue() || !props.has(kOfxParamPropDefault)) return v;
    if (p.isDoubleValued()) v.d = props.getDoubles(kOfxParamPropDefault);
    else if (p.isStringValued()) v.s = props.dimension(kOfxParamPropDefault) > 0 ? props.getString(kOfxParamPropDefault) : "";
    else v.i = props.getInts(kOfxParamPropDefault);
    const size_t n = static_cast<size_t>(p.valueCount());
    if (p.isDoubleValued()) v.d.resize(n, 0.0);
    else if (!p.isStringValued()) v.i.resize(n, 0);
    return v;
}

}  // namespace

// Copies the context descriptor's properties, adds instance properties, and sets project size and
// extent from the host. The plug-in-handle property points at the main descriptor. Each parameter
// gets the instance type, its default as static value and the descriptor's curves. Each clip
// copies its descriptor's properties.
Instance::Instance(Host& host, const std::string& context)
    : Effect("effect instance (" + context + ")", true), host_(&host), context_(context) {
    const Effect& desc = host.contextDescriptor(context);
    props().copyFrom(desc.props());
    detail::declareEffectInstanceProps(props(), context);
    props().setDoubles(kOfxImageEffectPropProjectSize, {double(host.projectW_), double(host.projectH_)});
    props().setDoubles(kOfxImageEffectPropProjectExtent, {double(host.projectW_), double(host.projectH_)});
    props().setPointer(kOfxImageEffectPropPluginHandle, host.described().handle());
    for (const std::string& name : desc.paramNames()) {
        const Param& dp = *desc.param(name);
        Param& p = addParam(name, dp.type());
        p.props().copyFrom(dp.props());
        p.props().setString(kOfxPropType, kOfxTypeParameterInstance);
        p.setStaticValue(defaultValueOf(dp));
        p.curves() = const_cast<Param&>(dp).curves();
    }
    for (const std::string& name : desc.clipNames()) {
        Clip& c = addClip(name);
        c.props().copyFrom(desc.findClip(name)->props());
        // Only the output starts connected; inputs stay disconnected until a test gives them an
        // image through setImage.
        c.setConnected(name == kOfxImageEffectOutputClipName);
    }
}

// Spare buffers are freed first, even when the host is gone. Under the lock the status is set to
// failed, so writes made while the plug-in lets go are neither queued nor answered. The overlay
// interact is destroyed before the effect. Images still held are reported, then all of them are
// released, which captures a held output, and the instance leaves the host's set.
Instance::~Instance() {
    freeSpareBuffers();
    if (!host_) return;
    {
        // What the plug-in writes while it lets go of the instance is answered no more.
        std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
        creationStatus_ = kOfxStatFailed;
    }
    if (overlay_ && overlay_->interact)
        host_->callInteract(overlay_->entry, kOfxActionDestroyInstance, overlay_->interact.get(), nullptr);
    host_->callAction(kOfxActionDestroyInstance, handle(), nullptr, nullptr);
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    for (const auto& f : fetched_)
        detail::protocolError("image of clip %s was never released", f->clip.c_str());
    releaseImagesOf(nullptr);
    host_->instances_.erase(this);
}

Clip& Instance::clip(const std::string& name) {
    Clip* c = findClip(name);
    if (!c) throw std::out_of_range("testhost: instance has no clip " + name);
    return *c;
}

// Only stores the range; nothing in this file reads it.
void Instance::setTimeBounds(double first, double last) {
    firstTime_ = first;
    lastTime_ = last;
}

// Throws out_of_range for an unknown name; the const overload reuses this one through const_cast.
Param& Instance::requireParam(const std::string& name) {
    Param* p = param(name);
    if (!p) throw std::out_of_range("testhost: instance has no parameter " + name);
    return *p;
}

const Param& Instance::requireParam(const std::string& name) const {
    return const_cast<Instance*>(this)->requireParam(name);
}

// reasonArgs carries only the reason and serves the Begin and End actions; args describes the
// change itself at render scale 1. The ProjectLock covers all three actions, so on a host that
// holds it across changes, clipGetHandle and clipGetPropertySet on other threads wait until End
// returns. Only InstanceChanged's status is returned and recorded; Begin's and End's are ignored.
OfxStatus Instance::sendChange(const std::string& name, const std::string& type, const std::string& reason,
                               double time) {
    PropertySet reasonArgs("instance-changed reason", true);
    reasonArgs.declareString(kOfxPropChangeReason, {reason});
    reasonArgs.makeAllReadOnly();
    PropertySet args("instance-changed arguments", true);
    args.declareString(kOfxPropType, {type});
    args.declareString(kOfxPropName, {name});
    args.declareString(kOfxPropChangeReason, {reason});
    args.declareDouble(kOfxPropTime, {time});
    args.declareDouble(kOfxImageEffectPropRenderScale, {1, 1});
    args.makeAllReadOnly();
    OfxStatus st;
    {
        detail::ProjectLock project(true);
        host_->callAction(kOfxActionBeginInstanceChanged, handle(), &reasonArgs, nullptr);
        st = host_->callAction(kOfxActionInstanceChanged, handle(), &args, nullptr);
        host_->callAction(kOfxActionEndInstanceChanged, handle(), &reasonArgs, nullptr);
    }
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    changes_.push_back(ChangeRecord{name, type, reason, time, st});
    return st;
}

// An animated parameter, one with keys, gets a key at the instance's current time; otherwise its
// static value is replaced. The value is written under the host lock because renders on other
// threads read parameters meanwhile.
OfxStatus Instance::changeParamAsUser(const std::string& name, const ParamValue& value) {
    Param& p = requireParam(name);
    {
        std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
        if (!p.keys().empty()) p.setKey(time_, value);
        else p.setStaticValue(value);
    }
    enterAction(this);  // the plug-in's echoes wait until the user's change is delivered
    OfxStatus st = sendChange(name, kOfxTypeParameter, kOfxChangeUserEdited, time_);
    // When this was the outermost action, the plug-in's writes made during the change are answered
    // here, after the user's change itself has been delivered.
    if (leaveAction()) host_->deliverPendingEdits();
    return st;
}

namespace {

// Throws invalid_argument naming the parameter, its type and the kind of value refused.
void requireKind(const Param& p, bool ok, const char* what) {
    if (!ok) throw std::invalid_argument("testhost: parameter " + p.name() + " of type " + p.type() + " takes no " + what);
}

}  // namespace

// Only the single double type; multi-valued double parameters take the vector overload.
OfxStatus Instance::setParam(const std::string& name, double value) {
    const Param& p = requireParam(name);
    requireKind(p, p.type() == kOfxParamTypeDouble, "single double");
    return changeParamAsUser(name, ParamValue{{value}, {}, {}});
}

// An int is accepted for integer, choice and boolean parameters. For a choice it is the option
// index.
OfxStatus Instance::setParam(const std::string& name, int value) {
    const Param& p = requireParam(name);
    requireKind(p, p.type() == kOfxParamTypeInteger || p.type() == kOfxParamTypeChoice ||
                       p.type() == kOfxParamTypeBoolean, "single int");
    return changeParamAsUser(name, ParamValue{{}, {value}, {}});
}

OfxStatus Instance::setParam(const std::string& name, bool value) {
    const Param& p = requireParam(name);
    requireKind(p, p.type() == kOfxParamTypeBoolean, "bool");
    return changeParamAsUser(name, ParamValue{{}, {value ? 1 : 0}, {}});
}

// Without this overload a string literal would pick the bool overload, because pointer-to-bool is
// a standard conversion and beats the user-defined conversion to std::string.
OfxStatus Instance::setParam(const std::string& name, const char* value) {
    return setParam(name, std::string(value));
}

OfxStatus Instance::setParam(const std::string& name, const std::string& value) {
    const Param& p = requireParam(name);
    requireKind(p, p.isStringValued(), "text");
    return changeParamAsUser(name, ParamValue{{}, {}, value});
}

// The length must equal the parameter's valueCount: a 2-valued double needs exactly 2 values.
OfxStatus Instance::setParam(const std::string& name, const std::vector<double>& value) {
    const Param& p = requireParam(name);
    requireKind(p, p.isDoubleValued() && static_cast<int>(value.size()) == p.valueCount(),
                "double list of that length");
    return changeParamAsUser(name, ParamValue{value, {}, {}});
}

// No type check here; the value is stored as given.
OfxStatus Instance::setParamValue(const std::string& name, const ParamValue& value) {
    return changeParamAsUser(name, value);
}

// Always writes a key at the given time, even on a parameter that had none. The change is sent at
// that time rather than at the instance's current time.
OfxStatus Instance::setParamKey(const std::string& name, double time, const ParamValue& value) {
    Param& p = requireParam(name);
    {
        std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
        p.setKey(time, value);
    }
    enterAction(this);
    OfxStatus st = sendChange(name, kOfxTypeParameter, kOfxChangeUserEdited, time);
    if (leaveAction()) host_->deliverPendingEdits();
    return st;
}

// A button holds no value: pressing it only sends a user-edited change.
OfxStatus Instance::pressButton(const std::string& name) {
    const Param& p = requireParam(name);
    requireKind(p, p.type() == kOfxParamTypePushButton, "press");
    return notifyChanged(name, kOfxTypeParameter, kOfxChangeUserEdited);
}

OfxStatus Instance::notifyChanged(const std::string& name, const std::string& type, const std::string& reason) {
    enterAction(this);
    OfxStatus st = sendChange(name, type, reason, time_);
    if (leaveAction()) host_->deliverPendingEdits();
    return st;
}

// Empties the options and hands the old texts to the host to keep.
void Instance::dropChoiceOptions(const std::string& name) {
    Param& p = requireParam(name);
    requireKind(p, p.type() == kOfxParamTypeChoice, "options");
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    HostAccess::retire(*host_, p.props().exchangeStrings(kOfxParamPropChoiceOption, {}));
}

// Never below 0, whatever dimension reports.
int Instance::choiceOptionCount(const std::string& name) const {
    const Param& p = requireParam(name);
    requireKind(p, p.type() == kOfxParamTypeChoice, "options");
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    return std::max(0, p.props().dimension(kOfxParamPropChoiceOption));
}

std::vector<std::string> Instance::choiceOptions(const std::string& name) const {
    const Param& p = requireParam(name);
    requireKind(p, p.type() == kOfxParamTypeChoice, "options");
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    return p.props().getStrings(kOfxParamPropChoiceOption);
}

// Evaluated at the instance's current time. at() throws out_of_range for a component past the
// value count, such as component 2 of a 2-valued double.
double Instance::paramDouble(const std::string& name, int component) const {
    const Param& p = requireParam(name);
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    return p.valueAt(time_).d.at(static_cast<size_t>(component));
}

int Instance::paramInt(const std::string& name, int component) const {
    const Param& p = requireParam(name);
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    return p.valueAt(time_).i.at(static_cast<size_t>(component));
}

bool Instance::paramBool(const std::string& name) const { return paramInt(name) != 0; }

std::string Instance::paramString(const std::string& name) const {
    const Param& p = requireParam(name);
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    return p.valueAt(time_).s;
}

const MessageRecord* Instance::persistentMessage() const { return persistent_.get(); }

// The first connected source with an image at that time gives its bounds: the filter source first,
// then the transition's from-clip. Otherwise the project rectangle from the origin applies, e.g.
// {0,0,1920,1080} for a 1920 × 1080 project.
OfxRectI Instance::defaultRegion(double time) const {
    for (const char* name : {kOfxImageEffectSimpleSourceClipName, kOfxImageEffectTransitionSourceFromClipName}) {
        const Clip* c = findClip(name);
        if (c && c->connected() && c->imageAt(time)) return c->imageAt(time)->bounds;
    }
    return OfxRectI{0, 0, host_->projectW_, host_->projectH_};
}

// Throws when the request asks for a GPU mode the identity lacks. OpenGL is always declared off.
// Enabled flags and queues are declared only for modes the identity supports, so the others are
// absent from the arguments. The CUDA stream is passed only when CUDA is enabled; the queues are
// always null.
void Instance::addGpuArgs(PropertySet& args, const RenderRequest& r) const {
    const HostIdentity& id = host_->identity();
    if ((r.cuda && !id.supportsCudaRender) || (r.openCL && !id.supportsOpenCLRender) ||
        (r.metal && !id.supportsMetalRender))
        throw std::logic_error("testhost: render asks for a GPU mode the host identity does not offer");
    args.declareInt(kOfxImageEffectPropOpenGLEnabled, {0});
    if (id.supportsCudaRender) {
        args.declareInt(kOfxImageEffectPropCudaEnabled, {r.cuda ? 1 : 0});
        if (id.supportsCudaStream) args.declarePointer(kOfxImageEffectPropCudaStream, {r.cuda ? r.cudaStream : nullptr});
    }
    if (id.supportsOpenCLRender) {
        args.declareInt(kOfxImageEffectPropOpenCLEnabled, {r.openCL ? 1 : 0});
        args.declarePointer(kOfxImageEffectPropOpenCLCommandQueue, {nullptr});
    }
    if (id.supportsMetalRender) {
        args.declareInt(kOfxImageEffectPropMetalEnabled, {r.metal ? 1 : 0});
        args.declarePointer(kOfxImageEffectPropMetalCommandQueue, {nullptr});
    }
}

// The render this thread is inside, of any instance, or null. Nested renders on one thread restore
// the outer value when they end.
thread_local const Instance::RenderInFlight* Instance::threadRender_ = nullptr;

// A render of another instance on this thread does not count for this one.
const Instance::RenderInFlight* Instance::renderOnThisThread() const {
    return threadRender_ && threadRender_->instance == this ? threadRender_ : nullptr;
}

// A null render releases every held image; otherwise only those fetched for that render. Held
// outputs are captured first, then their buffers become spares.
void Instance::releaseImagesOf(const RenderInFlight* render) {
    for (auto it = fetched_.begin(); it != fetched_.end();) {
        FetchedImage& f = **it;
        if (render && f.render != render) {
            ++it;
            continue;
        }
        if (f.output) captureOutput(f);
        keepSpareBuffers(f);
        it = fetched_.erase(it);
    }
}

// Applies only when the clip's spare host buffer has exactly the new image's size. The fresh
// pixels are copied into the spare and the vectors swapped, so a clip fetched again at the same
// size gets the buffer its last image used. The spare slot stays empty until this image is
// released.
void Instance::reuseSpareBuffers(FetchedImage& f) {
    auto it = spares_.find(f.clip);
    if (it == spares_.end() || it->second.host.size() != f.image.data.size()) return;
    std::copy(f.image.data.begin(), f.image.data.end(), it->second.host.begin());
    f.image.data.swap(it->second.host);
    it->second.host.clear();
}

// The host pixels move into the clip's spare slot. A device buffer replaces any older device
// spare, which is freed, and is recorded with the host byte size that getImage compares against.
void Instance::keepSpareBuffers(FetchedImage& f) {
    SpareBuffers& spare = spares_[f.clip];
    spare.host = std::move(f.image.data);
    if (f.device) {
        if (spare.device) cudaFns().free(spare.device);
        spare.device = f.device;
        spare.deviceBytes = spare.host.size();
        f.device = nullptr;
    }
}

// Device spares are freed through the CUDA functions; host spares go with clear().
void Instance::freeSpareBuffers() {
    for (auto& [clip, spare] : spares_)
        if (spare.device) cudaFns().free(spare.device);
    spares_.clear();
}

// In a CUDA render the device output is first copied back into the host image. On failure the
// error is recorded and the host pixels are captured as they stand. output_ holds only the most
// recently released output.
void Instance::captureOutput(FetchedImage& f) {
    if (f.device) {
        if (cudaFns().memcpy(f.image.data.data(), f.device, f.image.data.size(), kCudaMemcpyDeviceToHost) != 0)
            detail::protocolError("copying the device output of clip %s back failed", f.clip.c_str());
    }
    output_ = f.image;
}

// An empty or inverted window is replaced by the default region: {0,0,0,0} on a 1920 × 1080
// project renders {0,0,1920,1080}. The stack RenderInFlight's address tags images fetched during
// this render. rendersInFlight_ changes under the lock, so write checks on other threads see it.
// After the action, only this render's unreleased images are reported and released.
OfxStatus Instance::render(const RenderRequest& r) {
    OfxRectI window = r.window;
    if (window.x2 <= window.x1 || window.y2 <= window.y1) window = defaultRegion(r.time);
    PropertySet args("render arguments", true);
    args.declareDouble(kOfxPropTime, {r.time});
    args.declareString(kOfxImageEffectPropFieldToRender, {r.field});
    args.declareInt(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
    args.declareDouble(kOfxImageEffectPropRenderScale, {r.renderScaleX, r.renderScaleY});
    args.declareInt(kOfxImageEffectPropSequentialRenderStatus, {r.sequential ? 1 : 0});
    args.declareInt(kOfxImageEffectPropInteractiveRenderStatus, {r.interactive ? 1 : 0});
    args.declareInt(kOfxImageEffectPropRenderQualityDraft, {r.draft ? 1 : 0});
    addGpuArgs(args, r);
    args.makeAllReadOnly();
    RenderInFlight render;
    render.instance = this;
    render.cuda = r.cuda;
    render.window = window;
    render.scaleX = r.renderScaleX;
    render.scaleY = r.renderScaleY;
    render.extraRowBytes = r.outputExtraRowBytes;
    {
        std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
        ++rendersInFlight_;
    }
    const RenderInFlight* outer = std::exchange(threadRender_, &render);
    OfxStatus st = host_->callAction(kOfxImageEffectActionRender, handle(), &args, nullptr);
    threadRender_ = outer;
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    --rendersInFlight_;
    // Other renders of this instance may still hold their images: only this one's are checked.
    for (const auto& f : fetched_)
        if (f->render == &render) detail::protocolError("render did not release the image of clip %s", f->clip.c_str());
    releaseImagesOf(&render);
    return st;
}

// The frame step is fixed at 1. No window or time is passed, only the range, the render flags and
// the GPU arguments.
OfxStatus Instance::beginSequenceRender(double first, double last, const RenderRequest& r) {
    PropertySet args("begin-sequence arguments", true);
    args.declareDouble(kOfxImageEffectPropFrameRange, {first, last});
    args.declareDouble(kOfxImageEffectPropFrameStep, {1});
    args.declareInt(kOfxPropIsInteractive, {r.interactive ? 1 : 0});
    args.declareDouble(kOfxImageEffectPropRenderScale, {r.renderScaleX, r.renderScaleY});
    args.declareInt(kOfxImageEffectPropSequentialRenderStatus, {r.sequential ? 1 : 0});
    args.declareInt(kOfxImageEffectPropInteractiveRenderStatus, {r.interactive ? 1 : 0});
    addGpuArgs(args, r);
    args.makeAllReadOnly();
    return host_->callAction(kOfxImageEffectActionBeginSequenceRender, handle(), &args, nullptr);
}

// Takes the same arguments as beginSequenceRender, so a test passes the same range and request to
// both.
OfxStatus Instance::endSequenceRender(double first, double last, const RenderRequest& r) {
    PropertySet args("end-sequence arguments", true);
    args.declareDouble(kOfxImageEffectPropFrameRange, {first, last});
    args.declareDouble(kOfxImageEffectPropFrameStep, {1});
    args.declareInt(kOfxPropIsInteractive, {r.interactive ? 1 : 0});
    args.declareDouble(kOfxImageEffectPropRenderScale, {r.renderScaleX, r.renderScaleY});
    args.declareInt(kOfxImageEffectPropSequentialRenderStatus, {r.sequential ? 1 : 0});
    args.declareInt(kOfxImageEffectPropInteractiveRenderStatus, {r.interactive ? 1 : 0});
    addGpuArgs(args, r);
    args.makeAllReadOnly();
    return host_->callAction(kOfxImageEffectActionEndSequenceRender, handle(), &args, nullptr);
}

// The out-arguments start as an empty clip name and the requested time, so a plug-in that sets
// nothing returns those. Only an OK status has its clip name checked against the instance's clips.
IdentityResult Instance::isIdentity(const RenderRequest& r) {
    OfxRectI window = r.window;
    if (window.x2 <= window.x1 || window.y2 <= window.y1) window = defaultRegion(r.time);
    PropertySet in("is-identity arguments", true);
    in.declareDouble(kOfxPropTime, {r.time});
    in.declareString(kOfxImageEffectPropFieldToRender, {r.field});
    in.declareInt(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
    in.declareDouble(kOfxImageEffectPropRenderScale, {r.renderScaleX, r.renderScaleY});
    in.makeAllReadOnly();
    PropertySet out("is-identity results", true);
    out.declareString(kOfxPropName, {""});
    out.declareDouble(kOfxPropTime, {r.time});
    IdentityResult result;
    result.status = host_->callAction(kOfxImageEffectActionIsIdentity, handle(), &in, &out);
    result.clip = out.getString(kOfxPropName);
    result.time = out.getDouble(kOfxPropTime);
    if (result.status == kOfxStatOK && !findClip(result.clip))
        detail::protocolError("is-identity names clip '%s', which the instance does not have", result.clip.c_str());
    return result;
}

// Each clip's current format is pre-filled under the per-clip names the OFX clip-preferences
// action uses, e.g. "OfxImageClipPropDepth_Source" for a clip named Source. Frame rate 25, no
// fielding and premultiplied are the defaults. Results are read back whatever the status. Only an
// OK status updates the output clip's properties; input clips keep their format whatever the
// plug-in wrote.
ClipPreferences Instance::getClipPreferences() {
    PropertySet out("clip-preferences results", true);
    {
        // Renders on other threads read the clips' properties meanwhile.
        std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
        for (const std::string& name : clipNames()) {
            const Clip& c = *findClip(name);
            out.declareString("OfxImageClipPropComponents_" + name, {c.props().getString(kOfxImageEffectPropComponents)});
            out.declareString("OfxImageClipPropDepth_" + name, {c.props().getString(kOfxImageEffectPropPixelDepth)});
            out.declareDouble("OfxImageClipPropPAR_" + name, {c.props().getDouble(kOfxImagePropPixelAspectRatio)});
        }
    }
    out.declareDouble(kOfxImageEffectPropFrameRate, {25});
    out.declareString(kOfxImageClipPropFieldOrder, {kOfxImageFieldNone});
    out.declareString(kOfxImageEffectPropPreMultiplication, {kOfxImagePreMultiplied});
    out.declareInt(kOfxImageClipPropContinuousSamples, {0});
    out.declareInt(kOfxImageEffectFrameVarying, {0});
    ClipPreferences prefs;
    // Called outside the host lock, which is held only while the properties are read and written.
    prefs.status = host_->callAction(kOfxImageEffectActionGetClipPreferences, handle(), nullptr, &out);
    for (const std::string& name : clipNames()) {
        prefs.components[name] = out.getString("OfxImageClipPropComponents_" + name);
        prefs.depth[name] = out.getString("OfxImageClipPropDepth_" + name);
        prefs.pixelAspectRatio[name] = out.getDouble("OfxImageClipPropPAR_" + name);
    }
    prefs.frameRate = out.getDouble(kOfxImageEffectPropFrameRate);
    prefs.fieldOrder = out.getString(kOfxImageClipPropFieldOrder);
    prefs.premultiplication = out.getString(kOfxImageEffectPropPreMultiplication);
    prefs.continuousSamples = out.getInt(kOfxImageClipPropContinuousSamples);
    prefs.frameVarying = out.getInt(kOfxImageEffectFrameVarying);
    if (prefs.status == kOfxStatOK) {
        std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
        Clip& outClip = clip(kOfxImageEffectOutputClipName);
        outClip.props().setString(kOfxImageEffectPropPreMultiplication, prefs.premultiplication);
        outClip.props().setString(kOfxImageEffectPropComponents, prefs.components[kOfxImageEffectOutputClipName]);
        outClip.props().setString(kOfxImageEffectPropPixelDepth, prefs.depth[kOfxImageEffectOutputClipName]);
    }
    return prefs;
}

// The default region is pre-filled at render scale 1, so a plug-in that leaves it unset yields the
// default. `rod` is filled whatever the status.
OfxStatus Instance::getRegionOfDefinition(double time, OfxRectD& rod) {
    PropertySet in("region-of-definition arguments", true);
    in.declareDouble(kOfxPropTime, {time});
    in.declareDouble(kOfxImageEffectPropRenderScale, {1, 1});
    in.makeAllReadOnly();
    const OfxRectI def = defaultRegion(time);
    PropertySet out("region-of-definition results", true);
    out.declareDouble(kOfxImageEffectPropRegionOfDefinition, {double(def.x1), double(def.y1), double(def.x2), double(def.y2)});
    OfxStatus st = host_->callAction(kOfxImageEffectActionGetRegionOfDefinition, handle(), &in, &out);
    const std::vector<double> v = out.getDoubles(kOfxImageEffectPropRegionOfDefinition);
    rod = OfxRectD{v[0], v[1], v[2], v[3]};
    return st;
}

OfxStatus Instance::purgeCaches() { return host_->callAction(kOfxActionPurgeCaches, handle(), nullptr, nullptr); }

OfxStatus Instance::syncPrivateData() {
    return host_->callAction(kOfxActionSyncPrivateData, handle(), nullptr, nullptr);
}

// Overlay interact.

void Instance::createOverlay() {
    // Needs overlay support in the identity and an entry point in the instance's properties. The
    // interact descriptor is described once per host with the first instance's entry and shared by
    // later instances. The instance interact's effect-instance pointer is read-only. A failed
    // create drops the overlay, so hasOverlay is false and the interact actions throw.
    if (!host_->identity().supportsOverlays || !props().has(kOfxImageEffectPluginPropOverlayInteractV1)) return;
    auto* entry = reinterpret_cast<OfxPluginEntryPoint*>(props().getPointer(kOfxImageEffectPluginPropOverlayInteractV1));
    if (!entry) return;
    if (!host_->interactDescriptor_) {
        host_->interactDescriptor_ = std::make_unique<detail::InteractObject>("interact descriptor");
        PropertySet& d = host_->interactDescriptor_->props;
        d.declareInt(kOfxInteractPropHasAlpha, {0});
        d.declareInt(kOfxInteractPropBitDepth, {8});
        d.makeAllReadOnly();
        host_->callInteract(entry, kOfxActionDescribe, host_->interactDescriptor_.get(), nullptr);
    }
    overlay_ = std::make_unique<Overlay>();
    overlay_->entry = entry;
    overlay_->interact = std::make_unique<detail::InteractObject>("overlay interact instance");
    PropertySet& p = overlay_->interact->props;
    p.declarePointer(kOfxPropEffectInstance, {handle()});
    p.makeReadOnly(kOfxPropEffectInstance);
    p.declarePointer(kOfxPropInstanceData, {nullptr});
    p.declareDouble(kOfxInteractPropPixelScale, {pixelScaleX_, pixelScaleY_});
    p.declareDouble(kOfxInteractPropBackgroundColour, {0, 0, 0});
    p.declareDouble(kOfxInteractPropViewportSize, {viewportW_, viewportH_});
    p.declareInt(kOfxInteractPropHasAlpha, {0});
    p.declareInt(kOfxInteractPropBitDepth, {8});
    p.declareString(kOfxInteractPropSlaveToParam, {}, true);
    p.declareDouble(kOfxInteractPropSuggestedColour, {1, 1, 1});
    OfxStatus st = host_->callInteract(entry, kOfxActionCreateInstance, overlay_->interact.get(), nullptr);
    if (st != kOfxStatOK && st != kOfxStatReplyDefault) overlay_.reset();
}

bool Instance::hasOverlay() const { return overlay_ != nullptr; }

// Null when the instance has no overlay.
PropertySet* Instance::overlayProps() { return overlay_ ? &overlay_->interact->props : nullptr; }

// The stored values feed later interact arguments and an overlay created afterwards; an existing
// overlay's properties are updated at once.
void Instance::setOverlayView(double pixelScaleX, double pixelScaleY, double viewportW, double viewportH) {
    pixelScaleX_ = pixelScaleX;
    pixelScaleY_ = pixelScaleY;
    viewportW_ = viewportW;
    viewportH_ = viewportH;
    if (overlay_) {
        overlay_->interact->props.setDoubles(kOfxInteractPropPixelScale, {pixelScaleX, pixelScaleY});
        overlay_->interact->props.setDoubles(kOfxInteractPropViewportSize, {viewportW, viewportH});
    }
}

// Throws when there is no overlay. The common arguments come first, then the action-specific ones
// from `fill`, and then everything is made read-only. Going through callInteract delivers the
// owning instance's writes when the action ends.
OfxStatus Instance::interactAction(const char* action, double time, const std::function<void(PropertySet&)>& fill) {
    if (!overlay_) throw std::logic_error("testhost: the instance has no overlay interact");
    PropertySet args(std::string(action) + " arguments", true);
    args.declarePointer(kOfxPropEffectInstance, {handle()});
    args.declareDouble(kOfxPropTime, {time});
    args.declareDouble(kOfxImageEffectPropRenderScale, {1, 1});
    args.declareDouble(kOfxInteractPropPixelScale, {pixelScaleX_, pixelScaleY_});
    args.declareDouble(kOfxInteractPropBackgroundColour, {0, 0, 0});
    args.declareDouble(kOfxInteractPropViewportSize, {viewportW_, viewportH_});
    if (fill) fill(args);
    args.makeAllReadOnly();
    return host_->callInteract(overlay_->entry, action, overlay_->interact.get(), &args);
}

// A draw context is passed only when the draw suite is not withheld. It lives until interactAction
// returns, so its pointer is valid only during the draw.
OfxStatus Instance::overlayDraw(double time) {
    std::unique_ptr<detail::DrawContextObject> ctx;
    if (!host_->identity().withheldSuites.count(kOfxDrawSuite)) ctx = std::make_unique<detail::DrawContextObject>();
    return interactAction(kOfxInteractActionDraw, time, [&](PropertySet& a) {
        if (ctx) a.declarePointer(kOfxInteractPropDrawContext, {ctx.get()});
    });
}

namespace {

// `pen` is captured by value because the function outlives this call. The viewport position is
// truncated to int: 10.7 becomes 10.
std::function<void(PropertySet&)> penArgs(const PenEvent& pen) {
    return [pen](PropertySet& a) {
        a.declareDouble(kOfxInteractPropPenPosition, {pen.x, pen.y});
        a.declareInt(kOfxInteractPropPenViewportPosition, {int(pen.viewportX), int(pen.viewportY)});
        a.declareDouble(kOfxInteractPropPenPressure, {pen.pressure});
    };
}

// Captured by value for the same reason as penArgs.
std::function<void(PropertySet&)> keyArgs(int keySym, const std::string& keyString) {
    return [keySym, keyString](PropertySet& a) {
        a.declareInt(kOfxPropKeySym, {keySym});
        a.declareString(kOfxPropKeyString, {keyString});
    };
}

}  // namespace

OfxStatus Instance::penDown(const PenEvent& pen) { return interactAction(kOfxInteractActionPenDown, pen.time, penArgs(pen)); }
OfxStatus Instance::penMotion(const PenEvent& pen) {
    return interactAction(kOfxInteractActionPenMotion, pen.time, penArgs(pen));
}
OfxStatus Instance::penUp(const PenEvent& pen) { return interactAction(kOfxInteractActionPenUp, pen.time, penArgs(pen)); }
OfxStatus Instance::keyDown(int sym, const std::string& str, double time) {
    return interactAction(kOfxInteractActionKeyDown, time, keyArgs(sym, str));
}
OfxStatus Instance::keyUp(int sym, const std::string& str, double time) {
    return interactAction(kOfxInteractActionKeyUp, time, keyArgs(sym, str));
}
OfxStatus Instance::keyRepeat(int sym, const std::string& str, double time) {
    return interactAction(kOfxInteractActionKeyRepeat, time, keyArgs(sym, str));
}
OfxStatus Instance::gainFocus(double time) { return interactAction(kOfxInteractActionGainFocus, time, nullptr); }
OfxStatus Instance::loseFocus(double time) { return interactAction(kOfxInteractActionLoseFocus, time, nullptr); }

// ---------------------------------------------------------------------------------------------
// Plug-in parameter writes and edit blocks.

struct InstanceAccess {
    // True while any render of the instance runs, on any thread.
    static bool rendering(const Instance& i) { return i.rendersInFlight_ > 0; }
    // True when this thread is inside a render of any instance.
    static bool onRenderThread() { return Instance::threadRender_ != nullptr; }
    // Every parameter write by the plug-in passes through here. It is recorded in the open edit
    // block even before creation completes. Writes to instances not yet created, or being
    // destroyed, are not answered. Routing: on a host answering inside writes, off render threads,
    // the write joins the immediate-answer queue; inside an action it joins the thread's edits;
    // otherwise it waits on the instance until an action about it ends.
    static void noteWrite(Instance& i, const std::string& param) {
        // A write by the render itself; other threads may edit while a render runs.
        if (i.renderOnThisThread()) detail::protocolError("parameter %s written during render", param.c_str());
        if (i.openEditBlock_ >= 0) i.editBlocks_[static_cast<size_t>(i.openEditBlock_)].changedParams.push_back(param);
        if (i.creationStatus_ != kOfxStatOK) return;
        if (HostAccess::answersInsideWrites(*i.host_) && !onRenderThread()) tActions.answerNow.emplace_back(&i, param);
        else if (tActions.depth > 0) tActions.edits.emplace_back(&i, param);
        else i.pendingPluginEdits_.push_back(param);
    }

    // Blocks do not nest: opening one while another is open is reported, and the new block becomes
    // the open one while the earlier stays unclosed. A null name is recorded as empty.
    static OfxStatus begin(Instance& i, const char* name) {
        if (i.openEditBlock_ >= 0)
            detail::protocolError("edit block '%s' opened while '%s' is still open", name ? name : "",
                                  i.editBlocks_[static_cast<size_t>(i.openEditBlock_)].name.c_str());
        i.editBlocks_.push_back(EditBlockRecord{name ? name : "", {}, false});
        i.openEditBlock_ = static_cast<int>(i.editBlocks_.size()) - 1;
        return kOfxStatOK;
    }

    // Closes only the open block; a second end without a new begin is reported and fails.
    static OfxStatus end(Instance& i) {
        if (i.openEditBlock_ < 0) {
            detail::protocolError("paramEditEnd without an open edit block");
            return kOfxStatFailed;
        }
        i.editBlocks_[static_cast<size_t>(i.openEditBlock_)].closed = true;
        i.openEditBlock_ = -1;
        return kOfxStatOK;
    }

    // Stores a copy, so the caller's record may go away; null clears the message.
    static void setPersistent(Instance& i, const MessageRecord* r) {
        i.persistent_ = r ? std::make_unique<MessageRecord>(*r) : nullptr;
    }
};

namespace detail {

// Two independent identity switches: refuse writes made on any render thread, and refuse writes
// while any instance of the host renders on any thread. Refused writes are recorded by name. With
// no host nothing is refused.
bool refuseParamWriteDuringRender(const std::string& what) {
    std::lock_guard<std::recursive_mutex> lock(hostMutex());
    if (!g_current) return false;
    bool refused = false;
    if (HostAccess::refusesWritesOnRenderThreads(*g_current)) refused = InstanceAccess::onRenderThread();
    if (HostAccess::refusesWritesDuringRender(*g_current)) {
        // Once one rendering instance is found, the || skips checking the rest.
        for (Instance* inst : HostAccess::instances(*g_current)) refused = refused || InstanceAccess::rendering(*inst);
    }
    if (refused) HostAccess::refusedParamWrites(*g_current).push_back(what);
    return refused;
}

}  // namespace detail

namespace detail {

// Runs at the end of a parameter-suite call made on this thread. The host is read under the lock,
// and answerWritesOfThisCall takes the lock again itself. With no host the queued writes are
// dropped so they do not leak into a later call.
WriteAnswers::~WriteAnswers() {
    if (tActions.answerNow.empty()) return;
    Host* host = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(hostMutex());
        host = g_current;
    }
    if (host) HostAccess::answerWritesOfThisCall(*host);
    else tActions.answerNow.clear();
}

// Writes to descriptors are not tracked.
void notePluginParamWrite(Effect* owner, const std::string& param) {
    Instance* inst = asInstance(owner);
    if (inst) InstanceAccess::noteWrite(*inst, param);
}

// Edit blocks exist only on instances; a descriptor handle is reported and refused.
OfxStatus beginEditBlock(Effect* owner, const char* name) {
    Instance* inst = asInstance(owner);
    if (!inst) {
        protocolError("paramEditBegin on a descriptor");
        return kOfxStatErrBadHandle;
    }
    return InstanceAccess::begin(*inst, name);
}

OfxStatus endEditBlock(Effect* owner) {
    Instance* inst = asInstance(owner);
    if (!inst) {
        protocolError("paramEditEnd on a descriptor");
        return kOfxStatErrBadHandle;
    }
    return InstanceAccess::end(*inst);
}

// `inst` must not be null; it is dereferenced without a check.
void setPersistentMessage(Instance* inst, const MessageRecord* record) { InstanceAccess::setPersistent(*inst, record); }

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Image-effect suite.

struct ClipAccess {
    // Checks the registry before casting, so a pointer that is not a live effect is reported
    // instead of used. Callers hold the host lock around this.
    static Effect* effect(OfxImageEffectHandle h, const char* call) {
        if (!detail::isHandle(h, detail::Kind::Effect)) {
            detail::protocolError("%s: bad image effect handle %p", call, static_cast<void*>(h));
            return nullptr;
        }
        return reinterpret_cast<Effect*>(h);
    }

    static Clip* clip(OfxImageClipHandle h, const char* call) {
        if (!detail::isHandle(h, detail::Kind::Clip)) {
            detail::protocolError("%s: bad clip handle %p", call, static_cast<void*>(h));
            return nullptr;
        }
        return reinterpret_cast<Clip*>(h);
    }

    // A test's hook runs without the host lock, so the render it holds holds nothing of the host.
    static void runImageFetchHook(OfxImageClipHandle h) {
        std::function<void(const std::string&)> hook;
        std::string name;
        {
            std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
            Host* host = Host::current();
            // With no host or a bad clip handle the hook is skipped; getImage then reports the bad
            // handle itself.
            if (!host || !detail::isHandle(h, detail::Kind::Clip)) return;
            hook = HostAccess::imageFetchHook(*host);
            name = reinterpret_cast<Clip*>(h)->name();
        }
        // The hook was copied under the lock and runs here after it is released.
        if (hook) hook(name);
    }

    // An output gets a new buffer over the render window, or over the default region outside a
    // render, in the output clip's current format. An input must be connected with an image at
    // that time, and gets a copy of it. Then spare buffers are reused, a CUDA render gets a device
    // copy, and the image properties are built. The new image stays in fetched_ until release or
    // the render's end.
    static OfxStatus getImage(OfxImageClipHandle h, OfxTime time, OfxPropertySetHandle* out) {
        runImageFetchHook(h);
        std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
        Clip* c = clip(h, "clipGetImage");
        if (!c) return kOfxStatErrBadHandle;
        if (!out) return kOfxStatErrValue;
        Instance* inst = detail::asInstance(c->owner_);
        if (!inst) {
            detail::protocolError("clipGetImage on the descriptor of clip %s", c->name().c_str());
            return kOfxStatErrBadHandle;
        }
        const Instance::RenderInFlight* render = inst->renderOnThisThread();
        auto f = std::make_unique<Instance::FetchedImage>();
        f->clip = c->name();
        f->output = c->name() == kOfxImageEffectOutputClipName;
        f->render = render;
        if (f->output) {
            const OfxRectI bounds = render ? render->window : inst->defaultRegion(time);
            f->image = Image::withFormat(bounds, c->props().getString(kOfxImageEffectPropPixelDepth),
                                         c->props().getString(kOfxImageEffectPropComponents));
            f->image.premultiplication = c->props().getString(kOfxImageEffectPropPreMultiplication);
            // Widens every row: a 100-pixel float RGBA window gets 1600 bytes per row, plus 64
            // extra gives 1664, and the buffer is reallocated to that row size times the height.
            if (render && render->extraRowBytes > 0) {
                f->image.rowBytes += render->extraRowBytes;
                f->image.data.assign(
                    static_cast<size_t>(f->image.rowBytes) * static_cast<size_t>(std::max(0, f->image.height())), 0);
            }
            // Pixels the plug-in leaves unwritten show up as NaN.
            if (f->image.depth == kOfxBitDepthFloat) {
                float* px = reinterpret_cast<float*>(f->image.data.data());
                std::fill(px, px + f->image.data.size() / sizeof(float), std::numeric_limits<float>::quiet_NaN());
            }
        } else {
            // A disconnected input refuses every fetch, even when it still has an image.
            if (!c->connected()) return kOfxStatFailed;
            const Image* src = c->imageAt(time);
            if (!src) return kOfxStatFailed;
            f->image = *src;
        }
        inst->reuseSpareBuffers(*f);
        void* data = f->image.data.data();
        if (render && render->cuda) {
            if (!cudaFns().ok()) {
                detail::protocolError("CUDA render without the CUDA stand-in in the plug-in's dependencies");
                return kOfxStatErrMemory;
            }
            const size_t bytes = f->image.data.size();
            Instance::SpareBuffers& spare = inst->spares_[f->clip];
            // A device spare of exactly the right size is taken over; otherwise new device memory
            // is allocated, at least 1 byte for an empty image.
            if (spare.device && spare.deviceBytes == bytes) {
                f->device = std::exchange(spare.device, nullptr);
            } else if (cudaFns().malloc(&f->device, bytes ? bytes : 1) != 0) {
                return kOfxStatErrMemory;
            }
            if (cudaFns().memcpy(f->device, f->image.data.data(), bytes, kCudaMemcpyHostToDevice) != 0) {
                cudaFns().free(f->device);
                return kOfxStatErrMemory;
            }
            // In a CUDA render the plug-in's data pointer is the device copy, not host memory.
            data = f->device;
        }
        f->props = std::make_unique<PropertySet>("image of clip " + c->name(), true);
        PropertySet& p = *f->props;
        detail::declareImageProps(p);
        const Image& img = f->image;
        p.setString(kOfxImageEffectPropPixelDepth, img.depth);
        p.setString(kOfxImageEffectPropComponents, img.components);
        p.setString(kOfxImageEffectPropPreMultiplication, img.premultiplication);
        p.setDoubles(kOfxImageEffectPropRenderScale, {render ? render->scaleX : 1.0, render ? render->scaleY : 1.0});
        p.setDouble(kOfxImagePropPixelAspectRatio, img.pixelAspectRatio);
        p.setPointer(kOfxImagePropData, data);
        p.setInts(kOfxImagePropBounds, {img.bounds.x1, img.bounds.y1, img.bounds.x2, img.bounds.y2});
        // The region of definition is reported as the image bounds.
        p.setInts(kOfxImagePropRegionOfDefinition, {img.bounds.x1, img.bounds.y1, img.bounds.x2, img.bounds.y2});
        p.setInt(kOfxImagePropRowBytes, img.rowBytes);
        static std::atomic<int> serial{0};
        p.setString(kOfxImagePropUniqueIdentifier, c->name() + "@" + std::to_string(time) + "#" + std::to_string(++serial));
        *out = p.handle();
        inst->fetched_.push_back(std::move(f));
        return kOfxStatOK;
    }

    // Searches every live instance of the current host for the image's property handle. The list
    // is erased and the function returns at once, so the iterator is never used after the erase.
    // An unknown handle, one released twice, or any handle while no host exists is reported.
    static OfxStatus releaseImage(OfxPropertySetHandle h) {
        std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
        Host* host = Host::current();
        if (host) {
            for (Instance* inst : HostAccess::instances(*host)) {
                auto& list = inst->fetched_;
                for (auto it = list.begin(); it != list.end(); ++it) {
                    if ((*it)->props->handle() != h) continue;
                    if ((*it)->output) inst->captureOutput(**it);
                    inst->keepSpareBuffers(**it);
                    list.erase(it);
                    return kOfxStatOK;
                }
            }
        }
        detail::protocolError("clipReleaseImage: %p is not an image the host handed out", static_cast<void*>(h));
        return kOfxStatErrBadHandle;
    }

    // The output reports the default region; a connected input with an image at that time reports
    // its bounds; anything else reports {0,0,0,0}. Descriptor clips are refused.
    static OfxStatus regionOfDefinition(OfxImageClipHandle h, OfxTime time, OfxRectD* bounds) {
        std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
        Clip* c = clip(h, "clipGetRegionOfDefinition");
        if (!c) return kOfxStatErrBadHandle;
        if (!bounds) return kOfxStatErrValue;
        Instance* inst = detail::asInstance(c->owner_);
        if (!inst) return kOfxStatErrBadHandle;
        OfxRectI r{0, 0, 0, 0};
        if (c->name() == kOfxImageEffectOutputClipName) r = inst->defaultRegion(time);
        else if (c->connected() && c->imageAt(time)) r = c->imageAt(time)->bounds;
        *bounds = OfxRectD{double(r.x1), double(r.y1), double(r.x2), double(r.y2)};
        return kOfxStatOK;
    }
};

namespace {

// Works for descriptors and instances alike; the handle must be a registered effect.
OfxStatus getPropertySet(OfxImageEffectHandle h, OfxPropertySetHandle* props) {
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Effect* e = ClipAccess::effect(h, "getPropertySet");
    if (!e) return kOfxStatErrBadHandle;
    if (!props) return kOfxStatErrValue;
    *props = e->props().handle();
    return kOfxStatOK;
}

OfxStatus getParamSet(OfxImageEffectHandle h, OfxParamSetHandle* ps) {
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Effect* e = ClipAccess::effect(h, "getParamSet");
    if (!e) return kOfxStatErrBadHandle;
    if (!ps) return kOfxStatErrValue;
    *ps = e->paramSetHandle();
    return kOfxStatOK;
}

// Clips are defined only on descriptors. A second definition of a name fails with ErrExists and
// leaves the first. The property handle is optional.
OfxStatus clipDefine(OfxImageEffectHandle h, const char* name, OfxPropertySetHandle* props) {
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Effect* e = ClipAccess::effect(h, "clipDefine");
    if (!e) return kOfxStatErrBadHandle;
    if (!name) return kOfxStatErrValue;
    if (e->isInstance()) {
        detail::protocolError("clipDefine(%s) on an instance", name);
        return kOfxStatErrBadHandle;
    }
    if (e->findClip(name)) return kOfxStatErrExists;
    Clip& c = e->addClip(name);
    if (props) *props = c.props().handle();
    return kOfxStatOK;
}

// Takes the project lock before the host lock, the same order sendChange uses around its actions.
// An unknown clip name yields ErrUnknown. Descriptor and instance handles are both accepted.
OfxStatus clipGetHandle(OfxImageEffectHandle h, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* props) {
    detail::ProjectLock project(true);
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Effect* e = ClipAccess::effect(h, "clipGetHandle");
    if (!e) return kOfxStatErrBadHandle;
    if (!name || !clip) return kOfxStatErrValue;
    Clip* c = e->findClip(name);
    if (!c) return kOfxStatErrUnknown;
    *clip = c->handle();
    if (props) *props = c->props().handle();
    return kOfxStatOK;
}

OfxStatus clipGetPropertySet(OfxImageClipHandle h, OfxPropertySetHandle* props) {
    // Takes the project lock first, in the same order as clipGetHandle.
    detail::ProjectLock project(true);
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Clip* c = ClipAccess::clip(h, "clipGetPropertySet");
    if (!c) return kOfxStatErrBadHandle;
    if (!props) return kOfxStatErrValue;
    *props = c->props().handle();
    return kOfxStatOK;
}

// The region argument is ignored: the whole image is always fetched.
OfxStatus clipGetImage(OfxImageClipHandle h, OfxTime time, const OfxRectD*, OfxPropertySetHandle* image) {
    return ClipAccess::getImage(h, time, image);
}

OfxStatus clipReleaseImage(OfxPropertySetHandle image) { return ClipAccess::releaseImage(image); }

OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle h, OfxTime time, OfxRectD* bounds) {
    return ClipAccess::regionOfDefinition(h, time, bounds);
}

// A bad handle gives 0. Otherwise the current host's abort switch decides; with no host the answer
// is 0.
int abortRender(OfxImageEffectHandle h) {
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    if (!ClipAccess::effect(h, "abort")) return 0;
    Host* host = Host::current();
    return host && HostAccess::abort(*host) ? 1 : 0;
}

// Registered while alive, so a freed or stray handle is caught by the registry. `locks` counts
// locks not yet matched by unlocks.
struct ImageMemory {
    ImageMemory() { detail::registerHandle(this, detail::Kind::ImageMemory); }
    ~ImageMemory() { detail::unregisterHandle(this, detail::Kind::ImageMemory); }
    std::vector<unsigned char> bytes;
    int locks = 0;
};

ImageMemory* imageMemory(OfxImageMemoryHandle h, const char* call) {
    if (!detail::isHandle(h, detail::Kind::ImageMemory)) {
        detail::protocolError("%s: bad image memory handle %p", call, static_cast<void*>(h));
        return nullptr;
    }
    return reinterpret_cast<ImageMemory*>(h);
}

// The effect handle is not examined. A request for 0 bytes still allocates 1, so a later lock
// hands out a non-null pointer.
OfxStatus imageMemoryAlloc(OfxImageEffectHandle, size_t nBytes, OfxImageMemoryHandle* out) {
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    if (!out) return kOfxStatErrValue;
    auto* m = new ImageMemory;
    m->bytes.resize(nBytes ? nBytes : 1);
    *out = reinterpret_cast<OfxImageMemoryHandle>(m);
    return kOfxStatOK;
}

// The destructor unregisters the memory, so freeing the same handle twice is reported as a bad
// handle the second time.
OfxStatus imageMemoryFree(OfxImageMemoryHandle h) {
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    ImageMemory* m = imageMemory(h, "imageMemoryFree");
    if (!m) return kOfxStatErrBadHandle;
    delete m;
    return kOfxStatOK;
}

// Every lock hands out the same pointer, since the vector is never resized after allocation.
OfxStatus imageMemoryLock(OfxImageMemoryHandle h, void** ptr) {
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    ImageMemory* m = imageMemory(h, "imageMemoryLock");
    if (!m) return kOfxStatErrBadHandle;
    if (!ptr) return kOfxStatErrValue;
    ++m->locks;
    *ptr = m->bytes.data();
    return kOfxStatOK;
}

// An unlock with no lock outstanding is reported and refused, so the count never goes below 0.
OfxStatus imageMemoryUnlock(OfxImageMemoryHandle h) {
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    ImageMemory* m = imageMemory(h, "imageMemoryUnlock");
    if (!m) return kOfxStatErrBadHandle;
    if (m->locks == 0) {
        detail::protocolError("imageMemoryUnlock of memory that is not locked");
        return kOfxStatErrBadHandle;
    }
    --m->locks;
    return kOfxStatOK;
}

}  // namespace

namespace detail {

// Aggregate initialisation is positional, so this order must match the member order of
// OfxImageEffectSuiteV1.
const OfxImageEffectSuiteV1 kImageEffectSuiteV1 = {
    getPropertySet, getParamSet,      clipDefine,       clipGetHandle,    clipGetPropertySet,
    clipGetImage,   clipReleaseImage, clipGetRegionOfDefinition, abortRender, imageMemoryAlloc,
    imageMemoryFree, imageMemoryLock, imageMemoryUnlock,
};

}  // namespace detail
}  // namespace testhost
