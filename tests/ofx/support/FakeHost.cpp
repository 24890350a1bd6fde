// A minimal in-memory OpenFX host for the support layer's tests.
#include "tests/ofx/support/FakeHost.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <thread>

#include "ofx/OfxPrivate.h"
#include "ofx/c/ofxDrawSuite.h"
#include "ofx/c/ofxMessage.h"
#include "ofx/c/ofxMultiThread.h"
#include "ofx/c/ofxParametricParam.h"
#include "ofx/c/ofxProperty.h"
#include "ofx/c/ofxTimeLine.h"

namespace fakehost {

namespace {

Host gHost;

// Lookups may come from several threads at once; the test's code runs outside the count's lock.
void noteHandleLookup(const char* name) {
    static std::mutex countMutex;
    {
        std::lock_guard<std::mutex> lock(countMutex);
        ++gHost.handleLookups[name];
    }
    if (gHost.onHandleLookup) gHost.onHandleLookup(name);
}

PropertySet* ps(OfxPropertySetHandle h) { return reinterpret_cast<PropertySet*>(h); }
Param* pm(OfxParamHandle h) { return reinterpret_cast<Param*>(h); }

template <class T> struct Slot;
template <> struct Slot<void*> {
    static constexpr Value::Kind kind = Value::Pointer;
    static std::vector<void*>& of(Value& v) { return v.p; }
};
template <> struct Slot<std::string> {
    static constexpr Value::Kind kind = Value::String;
    static std::vector<std::string>& of(Value& v) { return v.s; }
};
template <> struct Slot<double> {
    static constexpr Value::Kind kind = Value::Double;
    static std::vector<double>& of(Value& v) { return v.d; }
};
template <> struct Slot<int> {
    static constexpr Value::Kind kind = Value::Int;
    static std::vector<int>& of(Value& v) { return v.i; }
};

// Sets create the property (this host accepts any name) unless it is refused.
template <class T>
OfxStatus setOne(OfxPropertySetHandle h, const char* name, int idx, const T& value) {
    if (!h || !name) return kOfxStatErrBadHandle;
    PropertySet& set = *ps(h);
    if (set.refused.count(name)) return kOfxStatErrUnknown;
    auto it = set.values.find(name);
    if (it == set.values.end()) {
        Value v;
        v.kind = Slot<T>::kind;
        it = set.values.emplace(name, v).first;
    }
    if (it->second.kind != Slot<T>::kind) return kOfxStatErrValue;
    auto& vec = Slot<T>::of(it->second);
    if (idx < 0 || idx > int(vec.size())) return kOfxStatErrBadIndex;
    if (idx == int(vec.size()))
        vec.push_back(value);
    else
        vec[size_t(idx)] = value;
    return kOfxStatOK;
}

template <class T>
OfxStatus setMany(OfxPropertySetHandle h, const char* name, int count, const T* values) {
    for (int i = 0; i < count; ++i) {
        const OfxStatus s = setOne<T>(h, name, i, values[i]);
        if (s != kOfxStatOK) return s;
    }
    return kOfxStatOK;
}

template <class T>
OfxStatus getOne(OfxPropertySetHandle h, const char* name, int idx, T*& out) {
    if (!h || !name) return kOfxStatErrBadHandle;
    PropertySet& set = *ps(h);
    auto it = set.values.find(name);
    if (it == set.values.end()) return kOfxStatErrUnknown;
    if (it->second.kind != Slot<T>::kind) return kOfxStatErrValue;
    auto& vec = Slot<T>::of(it->second);
    if (idx < 0 || idx >= int(vec.size())) return kOfxStatErrBadIndex;
    out = &vec[size_t(idx)];
    return kOfxStatOK;
}

OfxStatus propSetPointer(OfxPropertySetHandle h, const char* n, int i, void* v) { return setOne<void*>(h, n, i, v); }
OfxStatus propSetString(OfxPropertySetHandle h, const char* n, int i, const char* v) {
    return setOne<std::string>(h, n, i, v ? v : "");
}
OfxStatus propSetDouble(OfxPropertySetHandle h, const char* n, int i, double v) { return setOne<double>(h, n, i, v); }
OfxStatus propSetInt(OfxPropertySetHandle h, const char* n, int i, int v) { return setOne<int>(h, n, i, v); }
OfxStatus propSetPointerN(OfxPropertySetHandle h, const char* n, int c, void* const* v) {
    std::vector<void*> values(v, v + c);
    return setMany<void*>(h, n, c, values.data());
}
OfxStatus propSetStringN(OfxPropertySetHandle h, const char* n, int c, const char* const* v) {
    std::vector<std::string> values(v, v + c);
    return setMany<std::string>(h, n, c, values.data());
}
OfxStatus propSetDoubleN(OfxPropertySetHandle h, const char* n, int c, const double* v) {
    return setMany<double>(h, n, c, v);
}
OfxStatus propSetIntN(OfxPropertySetHandle h, const char* n, int c, const int* v) { return setMany<int>(h, n, c, v); }

OfxStatus propGetPointer(OfxPropertySetHandle h, const char* n, int i, void** v) {
    void** p = nullptr;
    const OfxStatus s = getOne<void*>(h, n, i, p);
    if (s == kOfxStatOK) *v = *p;
    return s;
}
OfxStatus propGetString(OfxPropertySetHandle h, const char* n, int i, char** v) {
    std::string* p = nullptr;
    const OfxStatus s = getOne<std::string>(h, n, i, p);
    if (s == kOfxStatOK) *v = const_cast<char*>(p->c_str());
    return s;
}
OfxStatus propGetDouble(OfxPropertySetHandle h, const char* n, int i, double* v) {
    double* p = nullptr;
    const OfxStatus s = getOne<double>(h, n, i, p);
    if (s == kOfxStatOK) *v = *p;
    return s;
}
OfxStatus propGetInt(OfxPropertySetHandle h, const char* n, int i, int* v) {
    int* p = nullptr;
    const OfxStatus s = getOne<int>(h, n, i, p);
    if (s == kOfxStatOK) *v = *p;
    return s;
}
OfxStatus propGetPointerN(OfxPropertySetHandle h, const char* n, int c, void** v) {
    for (int i = 0; i < c; ++i)
        if (OfxStatus s = propGetPointer(h, n, i, &v[i])) return s;
    return kOfxStatOK;
}
OfxStatus propGetStringN(OfxPropertySetHandle h, const char* n, int c, char** v) {
    for (int i = 0; i < c; ++i)
        if (OfxStatus s = propGetString(h, n, i, &v[i])) return s;
    return kOfxStatOK;
}
OfxStatus propGetDoubleN(OfxPropertySetHandle h, const char* n, int c, double* v) {
    for (int i = 0; i < c; ++i)
        if (OfxStatus s = propGetDouble(h, n, i, &v[i])) return s;
    return kOfxStatOK;
}
OfxStatus propGetIntN(OfxPropertySetHandle h, const char* n, int c, int* v) {
    for (int i = 0; i < c; ++i)
        if (OfxStatus s = propGetInt(h, n, i, &v[i])) return s;
    return kOfxStatOK;
}
OfxStatus propReset(OfxPropertySetHandle h, const char* n) {
    if (!h || !n) return kOfxStatErrBadHandle;
    auto it = ps(h)->values.find(n);
    if (it == ps(h)->values.end()) return kOfxStatErrUnknown;
    it->second.p.clear(), it->second.s.clear(), it->second.d.clear(), it->second.i.clear();
    return kOfxStatOK;
}
OfxStatus propGetDimension(OfxPropertySetHandle h, const char* n, int* count) {
    if (!h || !n) return kOfxStatErrBadHandle;
    auto it = ps(h)->values.find(n);
    if (it == ps(h)->values.end()) return kOfxStatErrUnknown;
    *count = it->second.size();
    return kOfxStatOK;
}

const OfxPropertySuiteV1 kPropertySuite = {
    propSetPointer, propSetString, propSetDouble, propSetInt, propSetPointerN, propSetStringN,
    propSetDoubleN, propSetIntN, propGetPointer, propGetString, propGetDouble, propGetInt,
    propGetPointerN, propGetStringN, propGetDoubleN, propGetIntN, propReset, propGetDimension,
};

// --- parameters ----------------------------------------------------------------------

bool isIntKind(const std::string& type) {
    return type == kOfxParamTypeInteger || type == kOfxParamTypeBoolean || type == kOfxParamTypeChoice;
}

void defaultProperties(Param& p) {
    p.props.setString(kOfxParamPropType, p.type);
    p.props.setString(kOfxPropName, p.name);
    if (p.type == kOfxParamTypeChoice) p.props.values[kOfxParamPropChoiceOption].kind = Value::String;
    if (p.type == kOfxParamTypePage) p.props.values[kOfxParamPropPageChild].kind = Value::String;
    p.value.assign(size_t(p.components()), 0.0);
}

OfxStatus paramDefine(OfxParamSetHandle set, const char* type, const char* name, OfxPropertySetHandle* props) {
    auto* s = reinterpret_cast<ParamSet*>(set);
    if (!s || !type || !name) return kOfxStatErrBadHandle;
    if (s->find(name)) return kOfxStatErrExists;
    Param& p = s->add(type, name);
    if (props) *props = p.props.handle();
    return kOfxStatOK;
}

OfxStatus paramGetHandle(OfxParamSetHandle set, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* props) {
    auto* s = reinterpret_cast<ParamSet*>(set);
    if (!s || !name) return kOfxStatErrBadHandle;
    noteHandleLookup(name);
    Param* p = s->find(name);
    if (!p) return kOfxStatErrUnknown;
    if (param) *param = p->handle();
    if (props) *props = p->props.handle();
    return kOfxStatOK;
}

OfxStatus paramSetGetPropertySet(OfxParamSetHandle, OfxPropertySetHandle*) { return kOfxStatErrUnsupported; }

OfxStatus paramGetPropertySet(OfxParamHandle param, OfxPropertySetHandle* props) {
    *props = pm(param)->props.handle();
    return kOfxStatOK;
}

OfxStatus readValues(Param& p, const std::vector<double>& values, va_list ap) {
    if (p.type == kOfxParamTypeString) {
        *va_arg(ap, char**) = const_cast<char*>(p.text.c_str());
    } else if (isIntKind(p.type)) {
        *va_arg(ap, int*) = int(values[0]);
    } else {
        for (size_t i = 0; i < values.size(); ++i) *va_arg(ap, double*) = values[i];
    }
    return kOfxStatOK;
}

std::vector<double> valueAt(Param& p, double time) {
    if (p.keys.empty()) return p.value;
    auto it = p.keys.upper_bound(time);
    if (it == p.keys.begin()) return it->second;
    return std::prev(it)->second;
}

std::vector<double> takeValues(Param& p, va_list ap) {
    std::vector<double> values;
    if (p.type == kOfxParamTypeString) {
        const char* s = va_arg(ap, const char*);
        p.text = s ? s : "";
    } else if (isIntKind(p.type)) {
        values.push_back(double(va_arg(ap, int)));
    } else {
        for (int i = 0; i < p.components(); ++i) values.push_back(va_arg(ap, double));
    }
    return values;
}

OfxStatus paramGetValue(OfxParamHandle h, ...) {
    va_list ap;
    va_start(ap, h);
    Param& p = *pm(h);
    const OfxStatus s = readValues(p, p.value, ap);
    va_end(ap);
    return s;
}

OfxStatus paramGetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
    va_list ap;
    va_start(ap, time);
    Param& p = *pm(h);
    const OfxStatus s = readValues(p, valueAt(p, time), ap);
    va_end(ap);
    return s;
}

OfxStatus paramGetDerivative(OfxParamHandle, OfxTime, ...) { return kOfxStatErrUnsupported; }
OfxStatus paramGetIntegral(OfxParamHandle, OfxTime, OfxTime, ...) { return kOfxStatErrUnsupported; }

OfxStatus paramSetValue(OfxParamHandle h, ...) {
    va_list ap;
    va_start(ap, h);
    Param& p = *pm(h);
    std::vector<double> values = takeValues(p, ap);
    va_end(ap);
    if (p.type != kOfxParamTypeString) p.value = values;
    p.setLog.push_back("set");
    return kOfxStatOK;
}

OfxStatus paramSetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
    va_list ap;
    va_start(ap, time);
    Param& p = *pm(h);
    std::vector<double> values = takeValues(p, ap);
    va_end(ap);
    if (p.type != kOfxParamTypeString) p.keys[time] = values;
    p.setLog.push_back("setAtTime");
    return kOfxStatOK;
}

OfxStatus paramGetNumKeys(OfxParamHandle h, unsigned int* n) {
    *n = unsigned(pm(h)->keys.size());
    return kOfxStatOK;
}

OfxStatus paramGetKeyTime(OfxParamHandle h, unsigned int nth, OfxTime* time) {
    Param& p = *pm(h);
    if (nth >= p.keys.size()) return kOfxStatErrBadIndex;
    *time = std::next(p.keys.begin(), long(nth))->first;
    return kOfxStatOK;
}

OfxStatus paramGetKeyIndex(OfxParamHandle h, OfxTime time, int direction, int* index) {
    Param& p = *pm(h);
    int i = 0, found = -1;
    for (const auto& k : p.keys) {
        if (direction == 0 && k.first == time) found = i;
        if (direction < 0 && k.first < time) found = i;
        if (direction > 0 && k.first > time && found < 0) found = i;
        ++i;
    }
    if (found < 0) return kOfxStatFailed;
    *index = found;
    return kOfxStatOK;
}

OfxStatus paramDeleteKey(OfxParamHandle h, OfxTime time) {
    return pm(h)->keys.erase(time) ? kOfxStatOK : kOfxStatErrBadIndex;
}

OfxStatus paramDeleteAllKeys(OfxParamHandle h) {
    pm(h)->keys.clear();
    return kOfxStatOK;
}

OfxStatus paramCopy(OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*) { return kOfxStatErrUnsupported; }

OfxStatus paramEditBegin(OfxParamSetHandle, const char* name) {
    if (gHost.refuseEdits) return kOfxStatFailed;
    gHost.editLog.push_back(std::string("begin:") + name);
    return kOfxStatOK;
}

OfxStatus paramEditEnd(OfxParamSetHandle) {
    if (gHost.refuseEdits) return kOfxStatFailed;
    gHost.editLog.push_back("end");
    return kOfxStatOK;
}

const OfxParameterSuiteV1 kParamSuite = {
    paramDefine, paramGetHandle, paramSetGetPropertySet, paramGetPropertySet, paramGetValue,
    paramGetValueAtTime, paramGetDerivative, paramGetIntegral, paramSetValue, paramSetValueAtTime,
    paramGetNumKeys, paramGetKeyTime, paramGetKeyIndex, paramDeleteKey, paramDeleteAllKeys,
    paramCopy, paramEditBegin, paramEditEnd,
};

// --- image effects -----------------------------------------------------------------

Effect* fx(OfxImageEffectHandle h) { return reinterpret_cast<Effect*>(h); }
Clip* cl(OfxImageClipHandle h) { return reinterpret_cast<Clip*>(h); }

OfxStatus getPropertySet(OfxImageEffectHandle h, OfxPropertySetHandle* props) {
    if (!h) return kOfxStatErrBadHandle;
    *props = fx(h)->props.handle();
    return kOfxStatOK;
}

OfxStatus getParamSet(OfxImageEffectHandle h, OfxParamSetHandle* set) {
    if (!h) return kOfxStatErrBadHandle;
    *set = fx(h)->params.handle();
    return kOfxStatOK;
}

OfxStatus clipDefine(OfxImageEffectHandle h, const char* name, OfxPropertySetHandle* props) {
    if (fx(h)->refuseClipDefine || fx(h)->refusedClips.count(name)) return kOfxStatErrUnsupported;
    *props = fx(h)->addClip(name).props.handle();
    return kOfxStatOK;
}

OfxStatus clipGetHandle(OfxImageEffectHandle h, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* props) {
    noteHandleLookup(name);
    auto it = fx(h)->clips.find(name);
    if (it == fx(h)->clips.end()) return kOfxStatErrUnknown;
    *clip = it->second->handle();
    if (props) *props = it->second->props.handle();
    return kOfxStatOK;
}

OfxStatus clipGetPropertySet(OfxImageClipHandle clip, OfxPropertySetHandle* props) {
    *props = cl(clip)->props.handle();
    return kOfxStatOK;
}

OfxStatus clipGetImage(OfxImageClipHandle clip, OfxTime, const OfxRectD*, OfxPropertySetHandle* image) {
    Clip& c = *cl(clip);
    ++c.imagesFetched;
    if (c.imageStatus != kOfxStatOK) return c.imageStatus;
    if (!c.image) return kOfxStatFailed;
    c.image->setPointer("fakehost.clip", &c);
    *image = c.image->handle();
    return kOfxStatOK;
}

OfxStatus clipReleaseImage(OfxPropertySetHandle image) {
    auto* c = static_cast<Clip*>(ps(image)->pointer("fakehost.clip"));
    ++c->imagesReleased;
    return kOfxStatOK;
}

OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle clip, OfxTime, OfxRectD* rod) {
    *rod = cl(clip)->rod;
    return kOfxStatOK;
}

int abortEffect(OfxImageEffectHandle h) { return fx(h)->abortFlag; }

OfxStatus imageMemoryAlloc(OfxImageEffectHandle, size_t, OfxImageMemoryHandle*) { return kOfxStatErrUnsupported; }
OfxStatus imageMemoryFree(OfxImageMemoryHandle) { return kOfxStatErrUnsupported; }
OfxStatus imageMemoryLock(OfxImageMemoryHandle, void**) { return kOfxStatErrUnsupported; }
OfxStatus imageMemoryUnlock(OfxImageMemoryHandle) { return kOfxStatErrUnsupported; }

const OfxImageEffectSuiteV1 kEffectSuite = {
    getPropertySet, getParamSet, clipDefine, clipGetHandle, clipGetPropertySet, clipGetImage,
    clipReleaseImage, clipGetRegionOfDefinition, abortEffect, imageMemoryAlloc, imageMemoryFree,
    imageMemoryLock, imageMemoryUnlock,
};

// --- the optional suites --------------------------------------------------------------

OfxStatus message(void*, const char* type, const char* id, const char* format, ...) {
    Message m{type ? type : "", id ? id : "", format ? format : "", ""};
    // Only a "%s" format is read back; anything else would be outside text
    // used as a format.
    if (m.format == "%s") {
        va_list ap;
        va_start(ap, format);
        const char* text = va_arg(ap, const char*);
        va_end(ap);
        m.text = text ? text : "";
    }
    gHost.messages.push_back(m);
    return gHost.messageReply;
}

const OfxMessageSuiteV1 kMessageSuite = {message};

OfxStatus multiThread(OfxThreadFunctionV1 func, unsigned int nThreads, void* arg) {
    std::vector<std::thread> threads;
    for (unsigned int i = 0; i < nThreads; ++i) threads.emplace_back([=] { func(i, nThreads, arg); });
    for (auto& t : threads) t.join();
    for (unsigned int i = 0; i < nThreads; ++i) gHost.threadIndexesRun.push_back(i);
    return kOfxStatOK;
}
OfxStatus multiThreadNumCPUs(unsigned int* n) {
    *n = gHost.cpus;
    return kOfxStatOK;
}
OfxStatus multiThreadIndex(unsigned int* i) {
    *i = 0;
    return kOfxStatOK;
}
int multiThreadIsSpawnedThread() { return 0; }
OfxStatus mutexCreate(OfxMutexHandle*, int) { return kOfxStatErrUnsupported; }
OfxStatus mutexDestroy(const OfxMutexHandle) { return kOfxStatErrUnsupported; }
OfxStatus mutexLock(const OfxMutexHandle) { return kOfxStatErrUnsupported; }
OfxStatus mutexUnLock(const OfxMutexHandle) { return kOfxStatErrUnsupported; }
OfxStatus mutexTryLock(const OfxMutexHandle) { return kOfxStatErrUnsupported; }

const OfxMultiThreadSuiteV1 kThreadSuite = {
    multiThread, multiThreadNumCPUs, multiThreadIndex, multiThreadIsSpawnedThread,
    mutexCreate, mutexDestroy, mutexLock, mutexUnLock, mutexTryLock,
};

OfxStatus getTime(void*, double* t) {
    *t = 0;
    return kOfxStatOK;
}
OfxStatus gotoTime(void*, double) { return kOfxStatOK; }
OfxStatus getTimeBounds(void*, double* first, double* last) {
    *first = gHost.timeFirst;
    *last = gHost.timeLast;
    return kOfxStatOK;
}
const OfxTimeLineSuiteV1 kTimeLineSuite = {getTime, gotoTime, getTimeBounds};

OfxStatus parametricGetValue(OfxParamHandle, int, OfxTime, double, double*) { return kOfxStatErrUnsupported; }
OfxStatus parametricGetN(OfxParamHandle, int, double, int*) { return kOfxStatErrUnsupported; }
OfxStatus parametricGetNth(OfxParamHandle, int, double, int, double*, double*) { return kOfxStatErrUnsupported; }
OfxStatus parametricSetNth(OfxParamHandle, int, double, int, double, double, bool) { return kOfxStatErrUnsupported; }
OfxStatus parametricAdd(OfxParamHandle param, int curve, double time, double key, double value, bool addKey) {
    gHost.controlPoints.push_back({pm(param)->name, curve, time, key, value, addKey});
    return kOfxStatOK;
}
OfxStatus parametricDelete(OfxParamHandle, int, int) { return kOfxStatErrUnsupported; }
OfxStatus parametricDeleteAll(OfxParamHandle, int) { return kOfxStatErrUnsupported; }
const OfxParametricParameterSuiteV1 kParametricSuite = {
    parametricGetValue, parametricGetN, parametricGetNth, parametricSetNth,
    parametricAdd, parametricDelete, parametricDeleteAll,
};

Interact* ia(OfxInteractHandle h) { return reinterpret_cast<Interact*>(h); }
OfxStatus interactSwapBuffers(OfxInteractHandle) { return kOfxStatOK; }
OfxStatus interactRedraw(OfxInteractHandle h) {
    ++ia(h)->redraws;
    return kOfxStatOK;
}
OfxStatus interactGetPropertySet(OfxInteractHandle h, OfxPropertySetHandle* props) {
    *props = ia(h)->props.handle();
    return kOfxStatOK;
}
const OfxInteractSuiteV1 kInteractSuite = {interactSwapBuffers, interactRedraw, interactGetPropertySet};

OfxStatus drawGetColour(OfxDrawContextHandle, OfxStandardColour, OfxRGBAColourF*) { return kOfxStatOK; }
OfxStatus drawSetColour(OfxDrawContextHandle, const OfxRGBAColourF*) { return kOfxStatOK; }
OfxStatus drawSetLineWidth(OfxDrawContextHandle, float) { return kOfxStatOK; }
OfxStatus drawSetLineStipple(OfxDrawContextHandle, OfxDrawLineStipplePattern) { return kOfxStatOK; }
OfxStatus drawDraw(OfxDrawContextHandle, OfxDrawPrimitive, const OfxPointD*, int) { return kOfxStatOK; }
OfxStatus drawText(OfxDrawContextHandle, const char*, const OfxPointD*, int) { return kOfxStatOK; }
const OfxDrawSuiteV1 kDrawSuite = {drawGetColour, drawSetColour, drawSetLineWidth,
                                   drawSetLineStipple, drawDraw, drawText};

const void* fetchSuite(OfxPropertySetHandle, const char* name, int version) {
    if (!name) return nullptr;
    if (gHost.onFetchSuite) gHost.onFetchSuite(name);
    std::unique_lock<std::recursive_mutex> hostLock;
    if (gHost.suiteLock) hostLock = std::unique_lock<std::recursive_mutex>(*gHost.suiteLock);
    if (version != 1 || gHost.missingSuites.count(name)) return nullptr;
    const std::string n = name;
    if (n == kOfxPropertySuite) return &kPropertySuite;
    if (n == kOfxImageEffectSuite) return &kEffectSuite;
    if (n == kOfxParameterSuite) return &kParamSuite;
    if (n == kOfxMessageSuite) return &kMessageSuite;
    if (n == kOfxMultiThreadSuite) return &kThreadSuite;
    if (n == kOfxTimeLineSuite) return &kTimeLineSuite;
    if (n == kOfxParametricParameterSuite) return &kParametricSuite;
    if (n == kOfxInteractSuite) return &kInteractSuite;
    if (n == kOfxDrawSuite) return &kDrawSuite;
    return nullptr;
}

}  // namespace

// --- the records ----------------------------------------------------------------------

int Value::size() const {
    switch (kind) {
    case Pointer: return int(p.size());
    case String: return int(s.size());
    case Double: return int(d.size());
    case Int: return int(i.size());
    }
    return 0;
}

void PropertySet::setPointer(const std::string& name, void* v, int idx) {
    ASSERT_EQ(setOne<void*>(handle(), name.c_str(), idx, v), kOfxStatOK) << name;
}
void PropertySet::setString(const std::string& name, const std::string& v, int idx) {
    ASSERT_EQ(setOne<std::string>(handle(), name.c_str(), idx, v), kOfxStatOK) << name;
}
void PropertySet::setDouble(const std::string& name, double v, int idx) {
    ASSERT_EQ(setOne<double>(handle(), name.c_str(), idx, v), kOfxStatOK) << name;
}
void PropertySet::setInt(const std::string& name, int v, int idx) {
    ASSERT_EQ(setOne<int>(handle(), name.c_str(), idx, v), kOfxStatOK) << name;
}

namespace {
template <class T>
T read(const PropertySet& set, const std::string& name, int idx) {
    T* p = nullptr;
    const OfxStatus s = getOne<T>(const_cast<PropertySet&>(set).handle(), name.c_str(), idx, p);
    EXPECT_EQ(s, kOfxStatOK) << "reading " << name << "[" << idx << "]";
    return s == kOfxStatOK ? *p : T();
}
}  // namespace

void* PropertySet::pointer(const std::string& name, int idx) const { return read<void*>(*this, name, idx); }
std::string PropertySet::string(const std::string& name, int idx) const { return read<std::string>(*this, name, idx); }
double PropertySet::dbl(const std::string& name, int idx) const { return read<double>(*this, name, idx); }
int PropertySet::integer(const std::string& name, int idx) const { return read<int>(*this, name, idx); }

std::vector<std::string> PropertySet::strings(const std::string& name) const {
    auto it = values.find(name);
    return it == values.end() ? std::vector<std::string>() : it->second.s;
}

std::vector<double> PropertySet::doubles(const std::string& name) const {
    auto it = values.find(name);
    return it == values.end() ? std::vector<double>() : it->second.d;
}

int PropertySet::dimension(const std::string& name) const {
    auto it = values.find(name);
    return it == values.end() ? -1 : it->second.size();
}

int Param::components() const {
    if (type == kOfxParamTypeDouble2D) return 2;
    if (type == kOfxParamTypeDouble3D || type == kOfxParamTypeRGB) return 3;
    if (type == kOfxParamTypeRGBA) return 4;
    if (type == kOfxParamTypeString || type == kOfxParamTypeGroup || type == kOfxParamTypePage ||
        type == kOfxParamTypePushButton || type == kOfxParamTypeParametric)
        return 0;
    return 1;
}

Param& ParamSet::add(const std::string& type, const std::string& name) {
    auto p = std::make_unique<Param>();
    p->name = name;
    p->type = type;
    defaultProperties(*p);
    Param& ref = *p;
    params[name] = std::move(p);
    order.push_back(name);
    return ref;
}

Param* ParamSet::find(const std::string& name) {
    auto it = params.find(name);
    return it == params.end() ? nullptr : it->second.get();
}

Clip& Effect::addClip(const std::string& name) {
    auto c = std::make_unique<Clip>();
    c->name = name;
    c->props.values[kOfxImageEffectPropSupportedComponents].kind = Value::String;
    Clip& ref = *c;
    clips[name] = std::move(c);
    return ref;
}

Host& host() { return gHost; }

void reset() {
    gHost = Host();
    gHost.host.host = gHost.hostProps.handle();
    gHost.host.fetchSuite = fetchSuite;
    gHost.hostProps.setString(kOfxPropName, "fake.host");
}

void loadLayer() {
    OFX::Private::setHost(&gHost.host);
    OFX::Private::loadAction();
}

void unloadLayer() { OFX::Private::unloadAction(); }

}  // namespace fakehost
