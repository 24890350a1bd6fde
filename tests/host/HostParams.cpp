// Parameters of the test host: values, keys, curves, and the parameter and parametric suites.
#include <algorithm>
#include <cstdarg>
#include <stdexcept>

#include "tests/host/HostInternal.h"

namespace testhost {

namespace {

int valueCountOf(const std::string& t) {
    if (t == kOfxParamTypeDouble || t == kOfxParamTypeInteger || t == kOfxParamTypeBoolean ||
        t == kOfxParamTypeChoice || t == kOfxParamTypeString || t == kOfxParamTypeCustom)
        return 1;
    if (t == kOfxParamTypeDouble2D || t == kOfxParamTypeInteger2D) return 2;
    if (t == kOfxParamTypeDouble3D || t == kOfxParamTypeInteger3D || t == kOfxParamTypeRGB) return 3;
    if (t == kOfxParamTypeRGBA) return 4;
    return 0;
}

bool doubleValued(const std::string& t) {
    return t == kOfxParamTypeDouble || t == kOfxParamTypeDouble2D || t == kOfxParamTypeDouble3D ||
           t == kOfxParamTypeRGB || t == kOfxParamTypeRGBA;
}

bool stringValued(const std::string& t) { return t == kOfxParamTypeString || t == kOfxParamTypeCustom; }

bool knownType(const std::string& t) {
    return valueCountOf(t) > 0 || t == kOfxParamTypeGroup || t == kOfxParamTypePage ||
           t == kOfxParamTypePushButton || t == kOfxParamTypeParametric;
}

}  // namespace

Param::Param(const std::string& name, const std::string& type, bool instance)
    : name_(name), type_(type), props_((instance ? "parameter instance " : "parameter ") + name, true) {
    detail::declareParamProps(props_, name, type);
    if (instance) props_.setString(kOfxPropType, kOfxTypeParameterInstance);
    const int n = valueCountOf(type);
    if (doubleValued(type)) value_.d.assign(static_cast<size_t>(n), 0.0);
    else if (stringValued(type)) value_.s.clear();
    else if (n > 0) value_.i.assign(static_cast<size_t>(n), 0);
    detail::registerHandle(this, detail::Kind::Param);
}

Param::~Param() { detail::unregisterHandle(this, detail::Kind::Param); }

OfxParamHandle Param::handle() const { return reinterpret_cast<OfxParamHandle>(const_cast<Param*>(this)); }

bool Param::hasValue() const { return valueCountOf(type_) > 0; }
int Param::valueCount() const { return valueCountOf(type_); }
bool Param::isDoubleValued() const { return doubleValued(type_); }
bool Param::isStringValued() const { return stringValued(type_); }

ParamValue Param::valueAt(double time) const {
    if (keys_.empty()) return value_;
    auto after = keys_.lower_bound(time);
    if (after == keys_.end()) return std::prev(after)->second;
    if (after->first == time || after == keys_.begin()) return after->second;
    auto before = std::prev(after);
    if (!isDoubleValued()) return before->second;
    const double f = (time - before->first) / (after->first - before->first);
    ParamValue v = before->second;
    for (size_t k = 0; k < v.d.size() && k < after->second.d.size(); ++k)
        v.d[k] = before->second.d[k] + (after->second.d[k] - before->second.d[k]) * f;
    return v;
}

void Param::setStaticValue(const ParamValue& v) { value_ = v; }

void Param::setKey(double time, const ParamValue& v) {
    keys_[time] = v;
    refreshAnimatingFlag();
}

bool Param::deleteKey(double time) {
    const bool erased = keys_.erase(time) != 0;
    if (erased && keys_.empty()) value_ = valueAt(time);
    refreshAnimatingFlag();
    return erased;
}

void Param::deleteAllKeys() {
    keys_.clear();
    refreshAnimatingFlag();
}

void Param::refreshAnimatingFlag() {
    if (props_.has(kOfxParamPropIsAnimating)) props_.setInt(kOfxParamPropIsAnimating, keys_.empty() ? 0 : 1);
}

// Effects: the descriptor or instance that owns parameters and clips.

struct Effect::ParamSetTag {
    Effect* owner;
};

Effect::Effect(const std::string& what, bool instance)
    : instance_(instance),
      props_(what, true),
      paramSetProps_(what + " parameter set", true),
      paramSetTag_(std::make_unique<ParamSetTag>(ParamSetTag{this})) {
    paramSetProps_.declareInt(kOfxPropParamSetNeedsSyncing, {0});
    detail::registerHandle(this, detail::Kind::Effect);
    detail::registerHandle(paramSetTag_.get(), detail::Kind::ParamSet);
}

Effect::~Effect() {
    detail::unregisterHandle(paramSetTag_.get(), detail::Kind::ParamSet);
    detail::unregisterHandle(this, detail::Kind::Effect);
}

OfxImageEffectHandle Effect::handle() const {
    return reinterpret_cast<OfxImageEffectHandle>(const_cast<Effect*>(this));
}

OfxParamSetHandle Effect::paramSetHandle() const { return reinterpret_cast<OfxParamSetHandle>(paramSetTag_.get()); }

Param* Effect::param(const std::string& name) {
    auto it = params_.find(name);
    return it == params_.end() ? nullptr : it->second.get();
}

const Param* Effect::param(const std::string& name) const {
    auto it = params_.find(name);
    return it == params_.end() ? nullptr : it->second.get();
}

Clip* Effect::findClip(const std::string& name) {
    auto it = clips_.find(name);
    return it == clips_.end() ? nullptr : it->second.get();
}

const Clip* Effect::findClip(const std::string& name) const {
    auto it = clips_.find(name);
    return it == clips_.end() ? nullptr : it->second.get();
}

std::vector<std::string> Effect::childrenOf(const std::string& group) const {
    std::vector<std::string> out;
    for (const std::string& n : paramOrder_)
        if (params_.at(n)->props().getString(kOfxParamPropParent) == group) out.push_back(n);
    return out;
}

Param& Effect::addParam(const std::string& name, const std::string& type) {
    auto p = std::make_unique<Param>(name, type, instance_);
    p->owner_ = this;
    Param& ref = *p;
    params_[name] = std::move(p);
    paramOrder_.push_back(name);
    return ref;
}

Clip& Effect::addClip(const std::string& name) {
    auto c = std::make_unique<Clip>(name, instance_);
    c->owner_ = this;
    Clip& ref = *c;
    clips_[name] = std::move(c);
    clipOrder_.push_back(name);
    return ref;
}

namespace detail {

Effect* effectOfParamSet(OfxParamSetHandle h) {
    if (!isHandle(h, Kind::ParamSet)) return nullptr;
    return reinterpret_cast<Effect::ParamSetTag*>(h)->owner;
}

Effect* effectOfParam(const Param* p) { return p ? p->owner() : nullptr; }

}  // namespace detail

// The parameter suite.
struct ParamAccess {
    static Param* param(OfxParamHandle h, const char* call) {
        if (!detail::isHandle(h, detail::Kind::Param)) {
            detail::protocolError("%s: bad parameter handle %p", call, static_cast<void*>(h));
            return nullptr;
        }
        return reinterpret_cast<Param*>(h);
    }

    static double currentTime(const Param& p) {
        Instance* inst = detail::asInstance(p.owner_);
        return inst ? inst->time() : 0.0;
    }

    // Reads the outputs of a get call into the caller's pointers.
    static OfxStatus writeOut(Param& p, const ParamValue& v, va_list ap) {
        if (!p.hasValue()) return kOfxStatErrUnsupported;
        if (p.isStringValued()) {
            const char** out = va_arg(ap, const char**);
            if (!out) return kOfxStatErrValue;
            if (p.heldStrings_.empty() || *p.heldStrings_.back() != v.s)
                p.heldStrings_.push_back(std::make_unique<std::string>(v.s));
            *out = p.heldStrings_.back()->c_str();
            return kOfxStatOK;
        }
        for (int k = 0; k < p.valueCount(); ++k) {
            if (p.isDoubleValued()) {
                double* out = va_arg(ap, double*);
                if (!out) return kOfxStatErrValue;
                *out = v.d[static_cast<size_t>(k)];
            } else {
                int* out = va_arg(ap, int*);
                if (!out) return kOfxStatErrValue;
                *out = v.i[static_cast<size_t>(k)];
            }
        }
        return kOfxStatOK;
    }

    static OfxStatus readIn(Param& p, ParamValue& v, va_list ap) {
        if (!p.hasValue()) return kOfxStatErrUnsupported;
        if (p.isStringValued()) {
            const char* s = va_arg(ap, const char*);
            if (!s) return kOfxStatErrValue;
            v.s = s;
            return kOfxStatOK;
        }
        for (int k = 0; k < p.valueCount(); ++k) {
            if (p.isDoubleValued()) v.d.push_back(va_arg(ap, double));
            else v.i.push_back(va_arg(ap, int));
        }
        return kOfxStatOK;
    }

    static OfxStatus getValue(OfxParamHandle h, bool atTime, double time, va_list ap) {
        detail::ProjectLock project(true);
        std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
        Param* p = param(h, "paramGetValue");
        if (!p) return kOfxStatErrBadHandle;
        if (p->failValueReads()) return kOfxStatErrUnknown;
        return writeOut(*p, p->valueAt(atTime ? time : currentTime(*p)), ap);
    }

    static OfxStatus setValue(OfxParamHandle h, bool atTime, double time, va_list ap) {
        detail::WriteAnswers answers;  // answers the writes once the locks below are released
        detail::ProjectLock project(true);
        std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
        Param* p = param(h, "paramSetValue");
        if (!p) return kOfxStatErrBadHandle;
        Instance* inst = detail::asInstance(p->owner_);
        if (!inst) {
            detail::protocolError("paramSetValue: %s is a descriptor; set its default instead", p->name_.c_str());
            return kOfxStatErrBadHandle;
        }
        ParamValue v;
        OfxStatus st = readIn(*p, v, ap);
        if (st != kOfxStatOK) return st;
        if (detail::refuseParamWriteDuringRender(p->name_)) return kOfxStatFailed;
        if (atTime) {
            if (p->props_.getInt(kOfxParamPropAnimates) == 0) return kOfxStatErrUnsupported;
            p->setKey(time, v);
        } else if (!p->keys_.empty()) {
            p->setKey(inst->time(), v);  // an animated parameter takes the edit as a key
        } else {
            p->setStaticValue(v);
        }
        detail::notePluginParamWrite(p->owner_, p->name_);
        return kOfxStatOK;
    }

    // Slope of the piecewise-linear curve at a time (0 outside the keys or without them).
    static std::vector<double> slopeAt(const Param& p, double time) {
        std::vector<double> out(static_cast<size_t>(p.valueCount()), 0.0);
        if (p.keys_.size() < 2) return out;
        auto after = p.keys_.upper_bound(time);
        if (after == p.keys_.begin() || after == p.keys_.end()) return out;
        auto before = std::prev(after);
        for (size_t k = 0; k < out.size(); ++k)
            out[k] = (after->second.d[k] - before->second.d[k]) / (after->first - before->first);
        return out;
    }

    // Integral of the piecewise-linear curve, by the trapezoid rule between its break points.
    static std::vector<double> integral(const Param& p, double t1, double t2) {
        std::vector<double> out(static_cast<size_t>(p.valueCount()), 0.0);
        std::vector<double> points{t1};
        for (const auto& kv : p.keys_)
            if (kv.first > t1 && kv.first < t2) points.push_back(kv.first);
        points.push_back(t2);
        for (size_t j = 0; j + 1 < points.size(); ++j) {
            const ParamValue a = p.valueAt(points[j]), b = p.valueAt(points[j + 1]);
            for (size_t k = 0; k < out.size(); ++k) out[k] += (a.d[k] + b.d[k]) * 0.5 * (points[j + 1] - points[j]);
        }
        return out;
    }

    static OfxStatus writeDoubles(const std::vector<double>& values, va_list ap) {
        for (double v : values) {
            double* out = va_arg(ap, double*);
            if (!out) return kOfxStatErrValue;
            *out = v;
        }
        return kOfxStatOK;
    }
};

namespace {

OfxStatus paramDefine(OfxParamSetHandle ps, const char* type, const char* name, OfxPropertySetHandle* props) {
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Effect* e = detail::effectOfParamSet(ps);
    if (!e) {
        detail::protocolError("paramDefine: bad parameter set handle %p", static_cast<void*>(ps));
        return kOfxStatErrBadHandle;
    }
    if (!type || !name) return kOfxStatErrValue;
    if (e->isInstance()) {
        detail::protocolError("paramDefine(%s) on an instance", name);
        return kOfxStatErrBadHandle;
    }
    if (!knownType(type)) return kOfxStatErrUnknown;
    if (e->param(name)) return kOfxStatErrExists;
    Param& p = e->addParam(name, type);
    if (props) *props = p.props().handle();
    return kOfxStatOK;
}

OfxStatus paramGetHandle(OfxParamSetHandle ps, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* props) {
    detail::ProjectLock project(true);
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Effect* e = detail::effectOfParamSet(ps);
    if (!e) {
        detail::protocolError("paramGetHandle: bad parameter set handle %p", static_cast<void*>(ps));
        return kOfxStatErrBadHandle;
    }
    if (!name || !param) return kOfxStatErrValue;
    Param* p = e->param(name);
    if (!p) return kOfxStatErrUnknown;
    *param = p->handle();
    if (props) *props = p->props().handle();
    return kOfxStatOK;
}

OfxStatus paramSetGetPropertySet(OfxParamSetHandle ps, OfxPropertySetHandle* props) {
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Effect* e = detail::effectOfParamSet(ps);
    if (!e) return kOfxStatErrBadHandle;
    if (!props) return kOfxStatErrValue;
    *props = e->paramSetProps().handle();
    return kOfxStatOK;
}

OfxStatus paramGetPropertySet(OfxParamHandle h, OfxPropertySetHandle* props) {
    detail::ProjectLock project(true);
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Param* p = ParamAccess::param(h, "paramGetPropertySet");
    if (!p) return kOfxStatErrBadHandle;
    if (!props) return kOfxStatErrValue;
    *props = p->props().handle();
    return kOfxStatOK;
}

OfxStatus paramGetValue(OfxParamHandle h, ...) {
    va_list ap;
    va_start(ap, h);
    OfxStatus st = ParamAccess::getValue(h, false, 0, ap);
    va_end(ap);
    return st;
}

OfxStatus paramGetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
    va_list ap;
    va_start(ap, time);
    OfxStatus st = ParamAccess::getValue(h, true, time, ap);
    va_end(ap);
    return st;
}

OfxStatus paramGetDerivative(OfxParamHandle h, OfxTime time, ...) {
    detail::ProjectLock project(true);
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Param* p = ParamAccess::param(h, "paramGetDerivative");
    if (!p) return kOfxStatErrBadHandle;
    if (!p->isDoubleValued()) return kOfxStatErrBadHandle;
    va_list ap;
    va_start(ap, time);
    OfxStatus st = ParamAccess::writeDoubles(ParamAccess::slopeAt(*p, time), ap);
    va_end(ap);
    return st;
}

OfxStatus paramGetIntegral(OfxParamHandle h, OfxTime time1, OfxTime time2, ...) {
    detail::ProjectLock project(true);
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Param* p = ParamAccess::param(h, "paramGetIntegral");
    if (!p) return kOfxStatErrBadHandle;
    if (!p->isDoubleValued()) return kOfxStatErrBadHandle;
    va_list ap;
    va_start(ap, time2);
    OfxStatus st = ParamAccess::writeDoubles(ParamAccess::integral(*p, time1, time2), ap);
    va_end(ap);
    return st;
}

OfxStatus paramSetValue(OfxParamHandle h, ...) {
    va_list ap;
    va_start(ap, h);
    OfxStatus st = ParamAccess::setValue(h, false, 0, ap);
    va_end(ap);
    return st;
}

OfxStatus paramSetValueAtTime(OfxParamHandle h, OfxTime time, ...) {
    va_list ap;
    va_start(ap, time);
    OfxStatus st = ParamAccess::setValue(h, true, time, ap);
    va_end(ap);
    return st;
}

OfxStatus paramGetNumKeys(OfxParamHandle h, unsigned int* n) {
    detail::ProjectLock project(true);
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Param* p = ParamAccess::param(h, "paramGetNumKeys");
    if (!p) return kOfxStatErrBadHandle;
    if (!n) return kOfxStatErrValue;
    *n = static_cast<unsigned int>(p->keys().size());
    return kOfxStatOK;
}

OfxStatus paramGetKeyTime(OfxParamHandle h, unsigned int nth, OfxTime* time) {
    detail::ProjectLock project(true);
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Param* p = ParamAccess::param(h, "paramGetKeyTime");
    if (!p) return kOfxStatErrBadHandle;
    if (!time) return kOfxStatErrValue;
    if (nth >= p->keys().size()) return kOfxStatErrBadIndex;
    *time = std::next(p->keys().begin(), static_cast<long>(nth))->first;
    return kOfxStatOK;
}

// direction 0: a key exactly at the time; -1: the last key before it; 1: the first key after it.
OfxStatus paramGetKeyIndex(OfxParamHandle h, OfxTime time, int direction, int* index) {
    detail::ProjectLock project(true);
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Param* p = ParamAccess::param(h, "paramGetKeyIndex");
    if (!p) return kOfxStatErrBadHandle;
    if (!index) return kOfxStatErrValue;
    int k = 0, found = -1;
    for (const auto& kv : p->keys()) {
        if (direction == 0 && kv.first == time) found = k;
        if (direction < 0 && kv.first < time) found = k;
        if (direction > 0 && kv.first > time && found < 0) found = k;
        ++k;
    }
    if (found < 0) return kOfxStatFailed;
    *index = found;
    return kOfxStatOK;
}

OfxStatus paramDeleteKey(OfxParamHandle h, OfxTime time) {
    detail::WriteAnswers answers;  // answers the writes once the locks below are released
    detail::ProjectLock project(true);
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Param* p = ParamAccess::param(h, "paramDeleteKey");
    if (!p) return kOfxStatErrBadHandle;
    if (!p->deleteKey(time)) return kOfxStatErrBadIndex;
    detail::notePluginParamWrite(detail::effectOfParam(p), p->name());
    return kOfxStatOK;
}

OfxStatus paramDeleteAllKeys(OfxParamHandle h) {
    detail::WriteAnswers answers;  // answers the writes once the locks below are released
    detail::ProjectLock project(true);
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Param* p = ParamAccess::param(h, "paramDeleteAllKeys");
    if (!p) return kOfxStatErrBadHandle;
    if (!p->keys().empty()) {
        p->setStaticValue(p->valueAt(detail::asInstance(detail::effectOfParam(p))
                                         ? detail::asInstance(detail::effectOfParam(p))->time()
                                         : 0.0));
        p->deleteAllKeys();
        detail::notePluginParamWrite(detail::effectOfParam(p), p->name());
    }
    return kOfxStatOK;
}

OfxStatus paramCopy(OfxParamHandle to, OfxParamHandle from, OfxTime offset, const OfxRangeD* range) {
    detail::WriteAnswers answers;  // answers the writes once the locks below are released
    detail::ProjectLock project(true);
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Param* dst = ParamAccess::param(to, "paramCopy");
    Param* src = ParamAccess::param(from, "paramCopy");
    if (!dst || !src) return kOfxStatErrBadHandle;
    if (dst->type() != src->type()) return kOfxStatErrValue;
    dst->setStaticValue(src->staticValue());
    dst->deleteAllKeys();
    for (const auto& kv : src->keys())
        if (!range || (kv.first >= range->min && kv.first <= range->max)) dst->setKey(kv.first + offset, kv.second);
    detail::notePluginParamWrite(detail::effectOfParam(dst), dst->name());
    return kOfxStatOK;
}

OfxStatus paramEditBegin(OfxParamSetHandle ps, const char* name) {
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Effect* e = detail::effectOfParamSet(ps);
    if (!e) {
        detail::protocolError("paramEditBegin: bad parameter set handle %p", static_cast<void*>(ps));
        return kOfxStatErrBadHandle;
    }
    return detail::beginEditBlock(e, name);
}

OfxStatus paramEditEnd(OfxParamSetHandle ps) {
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Effect* e = detail::effectOfParamSet(ps);
    if (!e) {
        detail::protocolError("paramEditEnd: bad parameter set handle %p", static_cast<void*>(ps));
        return kOfxStatErrBadHandle;
    }
    return detail::endEditBlock(e);
}

// Parametric parameters: control points per curve, linear between them.

Param* parametric(OfxParamHandle h, const char* call, int curve) {
    Param* p = ParamAccess::param(h, call);
    if (!p || p->type() != kOfxParamTypeParametric) return nullptr;
    const int dims = p->props().getInt(kOfxParamPropParametricDimension);
    if (curve < 0 || curve >= dims) return nullptr;
    if (static_cast<int>(p->curves().size()) < dims) p->curves().resize(static_cast<size_t>(dims));
    return p;
}

OfxStatus parametricGetValue(OfxParamHandle h, int curve, OfxTime, double position, double* out) {
    detail::ProjectLock project(true);
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Param* p = parametric(h, "parametricParamGetValue", curve);
    if (!p) return kOfxStatErrBadHandle;
    if (!out) return kOfxStatErrValue;
    const auto& pts = p->curves()[static_cast<size_t>(curve)];
    if (pts.empty()) {
        *out = 0;
    } else if (position <= pts.front().first) {
        *out = pts.front().second;
    } else if (position >= pts.back().first) {
        *out = pts.back().second;
    } else {
        size_t k = 1;
        while (pts[k].first < position) ++k;
        const auto& a = pts[k - 1];
        const auto& b = pts[k];
        *out = a.second + (b.second - a.second) * (position - a.first) / (b.first - a.first);
    }
    return kOfxStatOK;
}

OfxStatus parametricGetN(OfxParamHandle h, int curve, double, int* n) {
    detail::ProjectLock project(true);
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Param* p = parametric(h, "parametricParamGetNControlPoints", curve);
    if (!p) return kOfxStatErrBadHandle;
    if (!n) return kOfxStatErrValue;
    *n = static_cast<int>(p->curves()[static_cast<size_t>(curve)].size());
    return kOfxStatOK;
}

OfxStatus parametricGetNth(OfxParamHandle h, int curve, double, int nth, double* key, double* value) {
    detail::ProjectLock project(true);
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Param* p = parametric(h, "parametricParamGetNthControlPoint", curve);
    if (!p) return kOfxStatErrBadHandle;
    const auto& pts = p->curves()[static_cast<size_t>(curve)];
    if (nth < 0 || nth >= static_cast<int>(pts.size())) return kOfxStatErrBadIndex;
    if (key) *key = pts[static_cast<size_t>(nth)].first;
    if (value) *value = pts[static_cast<size_t>(nth)].second;
    return kOfxStatOK;
}

void sortCurve(std::vector<std::pair<double, double>>& pts) {
    std::stable_sort(pts.begin(), pts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

OfxStatus parametricSetNth(OfxParamHandle h, int curve, double, int nth, double key, double value, bool) {
    detail::ProjectLock project(true);
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Param* p = parametric(h, "parametricParamSetNthControlPoint", curve);
    if (!p) return kOfxStatErrBadHandle;
    auto& pts = p->curves()[static_cast<size_t>(curve)];
    if (nth < 0 || nth >= static_cast<int>(pts.size())) return kOfxStatErrBadIndex;
    pts[static_cast<size_t>(nth)] = {key, value};
    sortCurve(pts);
    return kOfxStatOK;
}

OfxStatus parametricAdd(OfxParamHandle h, int curve, double, double key, double value, bool) {
    detail::ProjectLock project(true);
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Param* p = parametric(h, "parametricParamAddControlPoint", curve);
    if (!p) return kOfxStatErrBadHandle;
    auto& pts = p->curves()[static_cast<size_t>(curve)];
    pts.emplace_back(key, value);
    sortCurve(pts);
    return kOfxStatOK;
}

OfxStatus parametricDelete(OfxParamHandle h, int curve, int nth) {
    detail::ProjectLock project(true);
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Param* p = parametric(h, "parametricParamDeleteControlPoint", curve);
    if (!p) return kOfxStatErrBadHandle;
    auto& pts = p->curves()[static_cast<size_t>(curve)];
    if (nth < 0 || nth >= static_cast<int>(pts.size())) return kOfxStatErrBadIndex;
    pts.erase(pts.begin() + nth);
    return kOfxStatOK;
}

OfxStatus parametricDeleteAll(OfxParamHandle h, int curve) {
    detail::ProjectLock project(true);
    std::lock_guard<std::recursive_mutex> lock(detail::hostMutex());
    Param* p = parametric(h, "parametricParamDeleteAllControlPoints", curve);
    if (!p) return kOfxStatErrBadHandle;
    p->curves()[static_cast<size_t>(curve)].clear();
    return kOfxStatOK;
}

}  // namespace

namespace detail {

const OfxParameterSuiteV1 kParameterSuiteV1 = {
    paramDefine,      paramGetHandle,      paramSetGetPropertySet, paramGetPropertySet, paramGetValue,
    paramGetValueAtTime, paramGetDerivative, paramGetIntegral,     paramSetValue,       paramSetValueAtTime,
    paramGetNumKeys,  paramGetKeyTime,     paramGetKeyIndex,       paramDeleteKey,      paramDeleteAllKeys,
    paramCopy,        paramEditBegin,      paramEditEnd,
};

const OfxParametricParameterSuiteV1 kParametricSuiteV1 = {
    parametricGetValue, parametricGetN, parametricGetNth, parametricSetNth,
    parametricAdd,      parametricDelete, parametricDeleteAll,
};

}  // namespace detail
}  // namespace testhost
