// Property sets of the test host and the property suite the plug-in reaches them through.
#include <cfloat>
#include <climits>
#include <stdexcept>

#include "tests/host/HostInternal.h"

namespace testhost {

struct PropertySet::Property {
    PropType type;
    bool variable;
    std::vector<int> i, i0;
    std::vector<double> d, d0;
    std::vector<std::string> s, s0;
    std::vector<void*> p, p0;

    int dim() const {
        switch (type) {
        case PropType::Int: return static_cast<int>(i.size());
        case PropType::Double: return static_cast<int>(d.size());
        case PropType::String: return static_cast<int>(s.size());
        case PropType::Pointer: return static_cast<int>(p.size());
        }
        return 0;
    }
    void reset() {
        i = i0;
        d = d0;
        s = s0;
        p = p0;
    }
};

namespace {

const char* typeName(PropType t) {
    switch (t) {
    case PropType::Int: return "int";
    case PropType::Double: return "double";
    case PropType::String: return "string";
    case PropType::Pointer: return "pointer";
    }
    return "?";
}

template <typename T>
std::vector<T>& valuesOf(PropertySet::Property& p);
template <>
std::vector<int>& valuesOf<int>(PropertySet::Property& p) { return p.i; }
template <>
std::vector<double>& valuesOf<double>(PropertySet::Property& p) { return p.d; }
template <>
std::vector<std::string>& valuesOf<std::string>(PropertySet::Property& p) { return p.s; }
template <>
std::vector<void*>& valuesOf<void*>(PropertySet::Property& p) { return p.p; }

template <typename T>
constexpr PropType typeOf();
template <>
constexpr PropType typeOf<int>() { return PropType::Int; }
template <>
constexpr PropType typeOf<double>() { return PropType::Double; }
template <>
constexpr PropType typeOf<std::string>() { return PropType::String; }
template <>
constexpr PropType typeOf<void*>() { return PropType::Pointer; }

}  // namespace

PropertySet::PropertySet(std::string what, bool strict) : what_(std::move(what)), strict_(strict) {
    detail::registerHandle(this, detail::Kind::PropertySet);
}

PropertySet::~PropertySet() { detail::unregisterHandle(this, detail::Kind::PropertySet); }

OfxPropertySetHandle PropertySet::handle() const {
    return reinterpret_cast<OfxPropertySetHandle>(const_cast<PropertySet*>(this));
}

void PropertySet::declareInt(const std::string& name, std::vector<int> defaults, bool variable) {
    auto p = std::make_unique<Property>();
    p->type = PropType::Int;
    p->variable = variable;
    p->i = p->i0 = std::move(defaults);
    props_[name] = std::move(p);
}

void PropertySet::declareDouble(const std::string& name, std::vector<double> defaults, bool variable) {
    auto p = std::make_unique<Property>();
    p->type = PropType::Double;
    p->variable = variable;
    p->d = p->d0 = std::move(defaults);
    props_[name] = std::move(p);
}

void PropertySet::declareString(const std::string& name, std::vector<std::string> defaults, bool variable) {
    auto p = std::make_unique<Property>();
    p->type = PropType::String;
    p->variable = variable;
    p->s = p->s0 = std::move(defaults);
    props_[name] = std::move(p);
}

void PropertySet::declarePointer(const std::string& name, std::vector<void*> defaults, bool variable) {
    auto p = std::make_unique<Property>();
    p->type = PropType::Pointer;
    p->variable = variable;
    p->p = p->p0 = std::move(defaults);
    props_[name] = std::move(p);
}

void PropertySet::copyFrom(const PropertySet& other) {
    for (const auto& [name, prop] : other.props_) props_[name] = std::make_unique<Property>(*prop);
    readOnly_.insert(other.readOnly_.begin(), other.readOnly_.end());
}

bool PropertySet::has(const std::string& name) const { return props_.count(name) != 0; }

int PropertySet::dimension(const std::string& name) const {
    auto it = props_.find(name);
    return it == props_.end() ? -1 : it->second->dim();
}

PropType PropertySet::type(const std::string& name) const {
    auto it = props_.find(name);
    if (it == props_.end()) throw std::out_of_range(what_ + ": no property " + name);
    return it->second->type;
}

std::vector<std::string> PropertySet::names() const {
    std::vector<std::string> out;
    for (const auto& kv : props_) out.push_back(kv.first);
    return out;
}

namespace {

template <typename T>
const std::vector<T>& readValues(const std::map<std::string, std::unique_ptr<PropertySet::Property>>& props,
                                 const std::string& what, const std::string& name) {
    auto it = props.find(name);
    if (it == props.end()) throw std::out_of_range(what + ": no property " + name);
    if (it->second->type != typeOf<T>())
        throw std::out_of_range(what + ": property " + name + " is of type " + typeName(it->second->type));
    return valuesOf<T>(*it->second);
}

template <typename T>
T readValue(const std::map<std::string, std::unique_ptr<PropertySet::Property>>& props, const std::string& what,
            const std::string& name, int index) {
    const std::vector<T>& v = readValues<T>(props, what, name);
    if (index < 0 || index >= static_cast<int>(v.size()))
        throw std::out_of_range(what + ": property " + name + " has no index " + std::to_string(index));
    return v[static_cast<size_t>(index)];
}

}  // namespace

int PropertySet::getInt(const std::string& name, int index) const { return readValue<int>(props_, what_, name, index); }
double PropertySet::getDouble(const std::string& name, int index) const {
    return readValue<double>(props_, what_, name, index);
}
std::string PropertySet::getString(const std::string& name, int index) const {
    return readValue<std::string>(props_, what_, name, index);
}
void* PropertySet::getPointer(const std::string& name, int index) const {
    return readValue<void*>(props_, what_, name, index);
}
std::vector<int> PropertySet::getInts(const std::string& name) const { return readValues<int>(props_, what_, name); }
std::vector<double> PropertySet::getDoubles(const std::string& name) const {
    return readValues<double>(props_, what_, name);
}
std::vector<std::string> PropertySet::getStrings(const std::string& name) const {
    return readValues<std::string>(props_, what_, name);
}

namespace {

template <typename T>
PropertySet::Property& ensure(std::map<std::string, std::unique_ptr<PropertySet::Property>>& props,
                              const std::string& name) {
    auto it = props.find(name);
    if (it != props.end() && it->second->type == typeOf<T>()) return *it->second;
    auto p = std::make_unique<PropertySet::Property>();
    p->type = typeOf<T>();
    p->variable = true;
    PropertySet::Property& ref = *p;
    props[name] = std::move(p);
    return ref;
}

template <typename T>
void writeValue(std::map<std::string, std::unique_ptr<PropertySet::Property>>& props, const std::string& name,
                const T& value, int index) {
    std::vector<T>& v = valuesOf<T>(ensure<T>(props, name));
    if (index >= static_cast<int>(v.size())) v.resize(static_cast<size_t>(index) + 1);
    v[static_cast<size_t>(index)] = value;
}

}  // namespace

void PropertySet::setInt(const std::string& name, int value, int index) { writeValue(props_, name, value, index); }
void PropertySet::setDouble(const std::string& name, double value, int index) {
    writeValue(props_, name, value, index);
}
void PropertySet::setString(const std::string& name, const std::string& value, int index) {
    writeValue(props_, name, value, index);
}
void PropertySet::setPointer(const std::string& name, void* value, int index) {
    writeValue(props_, name, value, index);
}
void PropertySet::setInts(const std::string& name, const std::vector<int>& values) {
    ensure<int>(props_, name).i = values;
}
void PropertySet::setDoubles(const std::string& name, const std::vector<double>& values) {
    ensure<double>(props_, name).d = values;
}
void PropertySet::setStrings(const std::string& name, const std::vector<std::string>& values) {
    ensure<std::string>(props_, name).s = values;
}

std::vector<std::string> PropertySet::exchangeStrings(const std::string& name, std::vector<std::string> values) {
    std::vector<std::string>& current = ensure<std::string>(props_, name).s;
    current.swap(values);
    return values;
}

void PropertySet::makeReadOnly(const std::string& name) { readOnly_.insert(name); }
void PropertySet::makeAllReadOnly() { allReadOnly_ = true; }

// The property suite: the rules a careful host applies to a plug-in's reads and writes.
struct PropertyAccess {
    static bool isParamInstance(const PropertySet& ps) { return ps.what_.rfind("parameter instance ", 0) == 0; }
    static bool isClipInstance(const PropertySet& ps) { return ps.what_.rfind("clip instance ", 0) == 0; }
    // Whether the project lock covers this set: a host that locks its project guards its
    // parameters' and clips' properties, for reads as for writes. Asked before the project lock
    // is taken, which must come before hostMutex.
    static bool projectGuarded(OfxPropertySetHandle h) {
        std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
        if (!detail::isHandle(h, detail::Kind::PropertySet)) return false;
        const PropertySet& ps = *reinterpret_cast<PropertySet*>(h);
        return isParamInstance(ps) || isClipInstance(ps);
    }

    static PropertySet* set(OfxPropertySetHandle h, const char* call) {
        if (!detail::isHandle(h, detail::Kind::PropertySet)) {
            detail::protocolError("%s: bad property set handle %p", call, static_cast<void*>(h));
            return nullptr;
        }
        return reinterpret_cast<PropertySet*>(h);
    }

    template <typename T, typename In>
    static OfxStatus write(OfxPropertySetHandle h, const char* name, int index, int count, const In* values,
                           const char* call) {
        const bool nForm = call[std::char_traits<char>::length(call) - 1] == 'N';
        detail::ProjectLock project(projectGuarded(h));
        std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
        PropertySet* ps = set(h, call);
        if (!ps) return kOfxStatErrBadHandle;
        if (!name) return kOfxStatErrValue;
        const std::string key(name);
        if (ps->allReadOnly_ || ps->readOnly_.count(key)) {
            detail::protocolError("%s: %s of %s is read-only", call, name, ps->what_.c_str());
            return kOfxStatErrValue;
        }
        if (isParamInstance(*ps) && detail::refuseParamWriteDuringRender(ps->what_ + ": " + key))
            return kOfxStatFailed;
        auto it = ps->props_.find(key);
        if (detail::propertyRejected(key) || (it == ps->props_.end() && ps->strict_)) {
            detail::rejectedWrite(ps->what_ + ": " + key);
            return kOfxStatErrUnknown;
        }
        PropertySet::Property* prop;
        if (it == ps->props_.end()) {
            prop = &ensure<T>(ps->props_, key);
        } else {
            prop = it->second.get();
            if (prop->type != typeOf<T>()) {
                detail::protocolError("%s: %s of %s is of type %s", call, name, ps->what_.c_str(),
                                      typeName(prop->type));
                return kOfxStatErrValue;
            }
        }
        std::vector<T>& v = valuesOf<T>(*prop);
        if (index < 0 || count < 0) return kOfxStatErrBadIndex;
        const size_t end = static_cast<size_t>(index) + static_cast<size_t>(count);
        if (nForm && prop->variable) {
            v.resize(end);  // the N form of a list property replaces the whole list
        } else if (end > v.size()) {
            // Variable properties grow by appending; fixed ones keep their dimension.
            if (!prop->variable || static_cast<size_t>(index) > v.size()) return kOfxStatErrBadIndex;
            v.resize(end);
        }
        for (int k = 0; k < count; ++k) v[static_cast<size_t>(index + k)] = T(values[k]);
        return kOfxStatOK;
    }

    template <typename T, typename Out>
    static OfxStatus read(OfxPropertySetHandle h, const char* name, int index, int count, Out* out,
                          const char* call) {
        detail::ProjectLock project(projectGuarded(h));
        std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
        PropertySet* ps = set(h, call);
        if (!ps) return kOfxStatErrBadHandle;
        if (!name || !out) return kOfxStatErrValue;
        auto it = ps->props_.find(name);
        if (it == ps->props_.end()) return kOfxStatErrUnknown;
        PropertySet::Property& prop = *it->second;
        if (prop.type != typeOf<T>()) {
            detail::protocolError("%s: %s of %s is of type %s", call, name, ps->what_.c_str(),
                                  typeName(prop.type));
            return kOfxStatErrValue;
        }
        std::vector<T>& v = valuesOf<T>(prop);
        if (index < 0 || count < 0 || static_cast<size_t>(index) + static_cast<size_t>(count) > v.size())
            return kOfxStatErrBadIndex;
        for (int k = 0; k < count; ++k) store(v[static_cast<size_t>(index + k)], out[k]);
        return kOfxStatOK;
    }

    static void store(int v, int& out) { out = v; }
    static void store(double v, double& out) { out = v; }
    static void store(void* v, void*& out) { out = v; }
    // The host keeps the text; the pointer stays valid until the property is written again.
    static void store(std::string& v, char*& out) { out = const_cast<char*>(v.c_str()); }

    static OfxStatus reset(OfxPropertySetHandle h, const char* name) {
        detail::ProjectLock project(projectGuarded(h));
        std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
        PropertySet* ps = set(h, "propReset");
        if (!ps) return kOfxStatErrBadHandle;
        if (!name) return kOfxStatErrValue;
        auto it = ps->props_.find(name);
        if (it == ps->props_.end()) return kOfxStatErrUnknown;
        if (ps->allReadOnly_ || ps->readOnly_.count(name)) return kOfxStatErrValue;
        if (isParamInstance(*ps) && detail::refuseParamWriteDuringRender(ps->what_ + ": " + name))
            return kOfxStatFailed;
        it->second->reset();
        return kOfxStatOK;
    }

    static OfxStatus dimension(OfxPropertySetHandle h, const char* name, int* count) {
        detail::ProjectLock project(projectGuarded(h));
        std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
        PropertySet* ps = set(h, "propGetDimension");
        if (!ps) return kOfxStatErrBadHandle;
        if (!name || !count) return kOfxStatErrValue;
        auto it = ps->props_.find(name);
        if (it == ps->props_.end()) return kOfxStatErrUnknown;
        *count = it->second->dim();
        return kOfxStatOK;
    }
};

namespace {

OfxStatus propSetPointer(OfxPropertySetHandle h, const char* n, int i, void* v) {
    return PropertyAccess::write<void*>(h, n, i, 1, &v, "propSetPointer");
}
OfxStatus propSetString(OfxPropertySetHandle h, const char* n, int i, const char* v) {
    if (!v) return kOfxStatErrValue;
    return PropertyAccess::write<std::string>(h, n, i, 1, &v, "propSetString");
}
OfxStatus propSetDouble(OfxPropertySetHandle h, const char* n, int i, double v) {
    return PropertyAccess::write<double>(h, n, i, 1, &v, "propSetDouble");
}
OfxStatus propSetInt(OfxPropertySetHandle h, const char* n, int i, int v) {
    return PropertyAccess::write<int>(h, n, i, 1, &v, "propSetInt");
}
OfxStatus propSetPointerN(OfxPropertySetHandle h, const char* n, int c, void* const* v) {
    if (!v) return kOfxStatErrValue;
    return PropertyAccess::write<void*>(h, n, 0, c, v, "propSetPointerN");
}
OfxStatus propSetStringN(OfxPropertySetHandle h, const char* n, int c, const char* const* v) {
    if (!v) return kOfxStatErrValue;
    for (int k = 0; k < c; ++k)
        if (!v[k]) return kOfxStatErrValue;
    return PropertyAccess::write<std::string>(h, n, 0, c, v, "propSetStringN");
}
OfxStatus propSetDoubleN(OfxPropertySetHandle h, const char* n, int c, const double* v) {
    if (!v) return kOfxStatErrValue;
    return PropertyAccess::write<double>(h, n, 0, c, v, "propSetDoubleN");
}
OfxStatus propSetIntN(OfxPropertySetHandle h, const char* n, int c, const int* v) {
    if (!v) return kOfxStatErrValue;
    return PropertyAccess::write<int>(h, n, 0, c, v, "propSetIntN");
}
OfxStatus propGetPointer(OfxPropertySetHandle h, const char* n, int i, void** v) {
    return PropertyAccess::read<void*>(h, n, i, 1, v, "propGetPointer");
}
OfxStatus propGetString(OfxPropertySetHandle h, const char* n, int i, char** v) {
    return PropertyAccess::read<std::string>(h, n, i, 1, v, "propGetString");
}
OfxStatus propGetDouble(OfxPropertySetHandle h, const char* n, int i, double* v) {
    return PropertyAccess::read<double>(h, n, i, 1, v, "propGetDouble");
}
OfxStatus propGetInt(OfxPropertySetHandle h, const char* n, int i, int* v) {
    return PropertyAccess::read<int>(h, n, i, 1, v, "propGetInt");
}
OfxStatus propGetPointerN(OfxPropertySetHandle h, const char* n, int c, void** v) {
    return PropertyAccess::read<void*>(h, n, 0, c, v, "propGetPointerN");
}
OfxStatus propGetStringN(OfxPropertySetHandle h, const char* n, int c, char** v) {
    return PropertyAccess::read<std::string>(h, n, 0, c, v, "propGetStringN");
}
OfxStatus propGetDoubleN(OfxPropertySetHandle h, const char* n, int c, double* v) {
    return PropertyAccess::read<double>(h, n, 0, c, v, "propGetDoubleN");
}
OfxStatus propGetIntN(OfxPropertySetHandle h, const char* n, int c, int* v) {
    return PropertyAccess::read<int>(h, n, 0, c, v, "propGetIntN");
}
OfxStatus propReset(OfxPropertySetHandle h, const char* n) { return PropertyAccess::reset(h, n); }
OfxStatus propGetDimension(OfxPropertySetHandle h, const char* n, int* c) {
    return PropertyAccess::dimension(h, n, c);
}

}  // namespace

namespace detail {

const OfxPropertySuiteV1 kPropertySuiteV1 = {
    propSetPointer, propSetString,  propSetDouble,  propSetInt,      propSetPointerN, propSetStringN,
    propSetDoubleN, propSetIntN,    propGetPointer, propGetString,   propGetDouble,   propGetInt,
    propGetPointerN, propGetStringN, propGetDoubleN, propGetIntN,    propReset,       propGetDimension,
};

// Standard properties with the defaults the standard gives them.

void declareEffectDescriptorProps(PropertySet& p, const std::string& binaryPath) {
    p.declareString(kOfxPropType, {kOfxTypeImageEffect});
    p.declareString(kOfxPropLabel, {""});
    p.declareString(kOfxPropShortLabel, {""});
    p.declareString(kOfxPropLongLabel, {""});
    p.declareInt(kOfxPropVersion, {}, true);
    p.declareString(kOfxPropVersionLabel, {""});
    p.declareString(kOfxPropPluginDescription, {""});
    p.declareString(kOfxImageEffectPropSupportedContexts, {}, true);
    p.declareString(kOfxImageEffectPluginPropGrouping, {""});
    p.declareInt(kOfxImageEffectPluginPropSingleInstance, {0});
    p.declareString(kOfxImageEffectPluginRenderThreadSafety, {kOfxImageEffectRenderInstanceSafe});
    p.declareInt(kOfxImageEffectPluginPropHostFrameThreading, {1});
    p.declarePointer(kOfxImageEffectPluginPropOverlayInteractV1, {nullptr});
    p.declareInt(kOfxImageEffectPropSupportsMultiResolution, {1});
    p.declareInt(kOfxImageEffectPropSupportsTiles, {1});
    p.declareInt(kOfxImageEffectPropTemporalClipAccess, {0});
    p.declareString(kOfxImageEffectPropSupportedPixelDepths, {}, true);
    p.declareInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, {1});
    p.declareInt(kOfxImageEffectPropSupportsMultipleClipDepths, {0});
    p.declareInt(kOfxImageEffectPropSupportsMultipleClipPARs, {0});
    p.declareString(kOfxImageEffectPropClipPreferencesSlaveParam, {}, true);
    p.declareInt(kOfxImageEffectInstancePropSequentialRender, {0});
    p.declareString(kOfxPluginPropFilePath, {binaryPath});
    p.makeReadOnly(kOfxPluginPropFilePath);
    p.makeReadOnly(kOfxPropType);
    p.declareString(kOfxPluginPropParamPageOrder, {}, true);
    p.declareString(kOfxImageEffectPropOpenGLRenderSupported, {"false"});
    p.declareString(kOfxImageEffectPropCudaRenderSupported, {"false"});
    p.declareString(kOfxImageEffectPropCudaStreamSupported, {"false"});
    p.declareString(kOfxImageEffectPropMetalRenderSupported, {"false"});
    p.declareString(kOfxImageEffectPropOpenCLRenderSupported, {"false"});
    p.declareString(kOfxImageEffectPropOpenCLSupported, {"false"});
    p.declareString(kOfxPropIcon, {"", ""});
}

void declareEffectInstanceProps(PropertySet& p, const std::string& context) {
    p.setString(kOfxPropType, kOfxTypeImageEffectInstance);
    p.declareString(kOfxImageEffectPropContext, {context});
    p.makeReadOnly(kOfxImageEffectPropContext);
    p.declarePointer(kOfxPropInstanceData, {nullptr});
    p.declareInt(kOfxPropIsInteractive, {1});
    p.declareDouble(kOfxImageEffectPropProjectSize, {1920, 1080});
    p.declareDouble(kOfxImageEffectPropProjectOffset, {0, 0});
    p.declareDouble(kOfxImageEffectPropProjectExtent, {1920, 1080});
    p.declareDouble(kOfxImageEffectPropProjectPixelAspectRatio, {1});
    p.declareDouble(kOfxImageEffectInstancePropEffectDuration, {100});
    p.declareDouble(kOfxImageEffectPropFrameRate, {25});
    p.declarePointer(kOfxImageEffectPropPluginHandle, {nullptr});
    for (const char* ro : {kOfxPropIsInteractive, kOfxImageEffectPropProjectSize, kOfxImageEffectPropProjectOffset,
                           kOfxImageEffectPropProjectExtent, kOfxImageEffectPropProjectPixelAspectRatio,
                           kOfxImageEffectInstancePropEffectDuration, kOfxImageEffectPropFrameRate})
        p.makeReadOnly(ro);
}

void declareClipDescriptorProps(PropertySet& p, const std::string& name) {
    p.declareString(kOfxPropType, {kOfxTypeClip});
    p.makeReadOnly(kOfxPropType);
    p.declareString(kOfxPropName, {name});
    p.makeReadOnly(kOfxPropName);
    p.declareString(kOfxPropLabel, {name});
    p.declareString(kOfxPropShortLabel, {name});
    p.declareString(kOfxPropLongLabel, {name});
    p.declareString(kOfxImageEffectPropSupportedComponents, {}, true);
    p.declareInt(kOfxImageEffectPropTemporalClipAccess, {0});
    p.declareInt(kOfxImageClipPropOptional, {0});
    p.declareString(kOfxImageClipPropFieldExtraction, {kOfxImageFieldDoubled});
    p.declareInt(kOfxImageClipPropIsMask, {0});
    p.declareInt(kOfxImageEffectPropSupportsTiles, {1});
}

void declareClipInstanceProps(PropertySet& p) {
    p.declareString(kOfxImageEffectPropPixelDepth, {kOfxBitDepthFloat});
    p.declareString(kOfxImageEffectPropComponents, {kOfxImageComponentRGBA});
    p.declareString(kOfxImageClipPropUnmappedPixelDepth, {kOfxBitDepthFloat});
    p.declareString(kOfxImageClipPropUnmappedComponents, {kOfxImageComponentRGBA});
    p.declareString(kOfxImageEffectPropPreMultiplication, {kOfxImagePreMultiplied});
    p.declareDouble(kOfxImagePropPixelAspectRatio, {1});
    p.declareDouble(kOfxImageEffectPropFrameRate, {25});
    p.declareDouble(kOfxImageEffectPropFrameRange, {0, 100});
    p.declareString(kOfxImageClipPropFieldOrder, {kOfxImageFieldNone});
    p.declareInt(kOfxImageClipPropConnected, {0});
    p.declareDouble(kOfxImageEffectPropUnmappedFrameRange, {0, 100});
    p.declareDouble(kOfxImageEffectPropUnmappedFrameRate, {25});
    p.declareInt(kOfxImageClipPropContinuousSamples, {0});
    p.makeAllReadOnly();
}

void declareImageProps(PropertySet& p) {
    p.declareString(kOfxPropType, {kOfxTypeImage});
    p.declareString(kOfxImageEffectPropPixelDepth, {kOfxBitDepthFloat});
    p.declareString(kOfxImageEffectPropComponents, {kOfxImageComponentRGBA});
    p.declareString(kOfxImageEffectPropPreMultiplication, {kOfxImagePreMultiplied});
    p.declareDouble(kOfxImageEffectPropRenderScale, {1, 1});
    p.declareDouble(kOfxImagePropPixelAspectRatio, {1});
    p.declarePointer(kOfxImagePropData, {nullptr});
    p.declareInt(kOfxImagePropBounds, {0, 0, 0, 0});
    p.declareInt(kOfxImagePropRegionOfDefinition, {0, 0, 0, 0});
    p.declareInt(kOfxImagePropRowBytes, {0});
    p.declareString(kOfxImagePropField, {kOfxImageFieldNone});
    p.declareString(kOfxImagePropUniqueIdentifier, {""});
    p.makeAllReadOnly();
}

namespace {

int valueDimension(const std::string& type) {
    if (type == kOfxParamTypeDouble2D || type == kOfxParamTypeInteger2D) return 2;
    if (type == kOfxParamTypeDouble3D || type == kOfxParamTypeInteger3D || type == kOfxParamTypeRGB) return 3;
    if (type == kOfxParamTypeRGBA) return 4;
    return 1;
}

bool isDoubleType(const std::string& t) {
    return t == kOfxParamTypeDouble || t == kOfxParamTypeDouble2D || t == kOfxParamTypeDouble3D ||
           t == kOfxParamTypeRGB || t == kOfxParamTypeRGBA;
}

bool isIntType(const std::string& t) {
    return t == kOfxParamTypeInteger || t == kOfxParamTypeInteger2D || t == kOfxParamTypeInteger3D ||
           t == kOfxParamTypeBoolean || t == kOfxParamTypeChoice;
}

}  // namespace

void declareParamProps(PropertySet& p, const std::string& name, const std::string& type) {
    p.declareString(kOfxPropType, {kOfxTypeParameter});
    p.declareString(kOfxPropName, {name});
    p.declareString(kOfxParamPropType, {type});
    for (const char* ro : {kOfxPropType, kOfxPropName, kOfxParamPropType}) p.makeReadOnly(ro);
    p.declareString(kOfxPropLabel, {name});
    p.declareString(kOfxPropShortLabel, {name});
    p.declareString(kOfxPropLongLabel, {name});
    p.declareString(kOfxPropIcon, {"", ""});
    p.declareInt(kOfxParamPropSecret, {0});
    p.declareString(kOfxParamPropHint, {""});
    p.declareString(kOfxParamPropScriptName, {name});
    p.declareString(kOfxParamPropParent, {""});
    p.declareInt(kOfxParamPropEnabled, {1});
    p.declarePointer(kOfxParamPropDataPtr, {nullptr});
    if (type == kOfxParamTypeGroup) {
        p.declareInt(kOfxParamPropGroupOpen, {1});
        return;
    }
    if (type == kOfxParamTypePage) {
        p.declareString(kOfxParamPropPageChild, {}, true);
        return;
    }
    p.declarePointer(kOfxParamPropInteractV1, {nullptr});
    p.declareDouble(kOfxParamPropInteractSize, {0, 0});
    p.declareDouble(kOfxParamPropInteractSizeAspect, {1});
    p.declareInt(kOfxParamPropInteractMinimumSize, {10, 10});
    p.declareInt(kOfxParamPropInteractPreferedSize, {10, 10});
    p.declareInt(kOfxParamPropLayoutHint, {kOfxParamPropLayoutHintNormal});
    p.declareInt(kOfxParamPropLayoutPadWidth, {0});
    if (type == kOfxParamTypePushButton) return;

    p.declareInt(kOfxParamPropAnimates, {type == kOfxParamTypeCustom || type == kOfxParamTypeString ? 0 : 1});
    p.declareInt(kOfxParamPropIsAnimating, {0});
    p.declareInt(kOfxParamPropIsAutoKeying, {0});
    p.declareInt(kOfxParamPropPersistant, {1});
    p.declareInt(kOfxParamPropEvaluateOnChange, {1});
    p.declareInt(kOfxParamPropPluginMayWrite, {0});
    p.declareString(kOfxParamPropCacheInvalidation, {kOfxParamInvalidateValueChange});
    p.declareInt(kOfxParamPropCanUndo, {1});
    p.declareInt(kOfxParamPropHasHostOverlayHandle, {0});
    p.declareInt(kOfxParamPropUseHostOverlayHandle, {0});

    const int n = valueDimension(type);
    if (isDoubleType(type)) {
        p.declareDouble(kOfxParamPropDefault, std::vector<double>(static_cast<size_t>(n), 0.0));
        p.declareDouble(kOfxParamPropMin, std::vector<double>(static_cast<size_t>(n), -DBL_MAX));
        p.declareDouble(kOfxParamPropMax, std::vector<double>(static_cast<size_t>(n), DBL_MAX));
        p.declareDouble(kOfxParamPropDisplayMin, std::vector<double>(static_cast<size_t>(n), -DBL_MAX));
        p.declareDouble(kOfxParamPropDisplayMax, std::vector<double>(static_cast<size_t>(n), DBL_MAX));
        if (type != kOfxParamTypeRGB && type != kOfxParamTypeRGBA) {
            p.declareDouble(kOfxParamPropIncrement, {1});
            p.declareInt(kOfxParamPropDigits, {2});
            p.declareString(kOfxParamPropDoubleType, {kOfxParamDoubleTypePlain});
            p.declareString(kOfxParamPropDefaultCoordinateSystem, {kOfxParamCoordinatesCanonical});
        }
        if (type == kOfxParamTypeDouble) p.declareInt(kOfxParamPropShowTimeMarker, {0});
    } else if (isIntType(type)) {
        p.declareInt(kOfxParamPropDefault, std::vector<int>(static_cast<size_t>(n), 0));
        if (type != kOfxParamTypeBoolean && type != kOfxParamTypeChoice) {
            p.declareInt(kOfxParamPropMin, std::vector<int>(static_cast<size_t>(n), INT_MIN));
            p.declareInt(kOfxParamPropMax, std::vector<int>(static_cast<size_t>(n), INT_MAX));
            p.declareInt(kOfxParamPropDisplayMin, std::vector<int>(static_cast<size_t>(n), INT_MIN));
            p.declareInt(kOfxParamPropDisplayMax, std::vector<int>(static_cast<size_t>(n), INT_MAX));
        }
        if (type == kOfxParamTypeChoice) p.declareString(kOfxParamPropChoiceOption, {}, true);
    } else if (type == kOfxParamTypeString || type == kOfxParamTypeCustom) {
        p.declareString(kOfxParamPropDefault, {""});
        if (type == kOfxParamTypeString) {
            p.declareString(kOfxParamPropStringMode, {kOfxParamStringIsSingleLine});
            p.declareInt(kOfxParamPropStringFilePathExists, {1});
        } else {
            p.declarePointer(kOfxParamPropCustomInterpCallbackV1, {nullptr});
        }
    } else if (type == kOfxParamTypeParametric) {
        p.declareInt(kOfxParamPropParametricDimension, {1});
        p.declareDouble(kOfxParamPropParametricUIColour, {}, true);
        p.declarePointer(kOfxParamPropParametricInteractBackground, {nullptr});
        p.declareDouble(kOfxParamPropParametricRange, {0, 1});
    }
    if (n == 2) p.declareString(kOfxParamPropDimensionLabel, {"x", "y"});
    if (n == 3 && type == kOfxParamTypeRGB) p.declareString(kOfxParamPropDimensionLabel, {"r", "g", "b"});
    else if (n == 3) p.declareString(kOfxParamPropDimensionLabel, {"x", "y", "z"});
    if (n == 4) p.declareString(kOfxParamPropDimensionLabel, {"r", "g", "b", "a"});
}

}  // namespace detail
}  // namespace testhost
