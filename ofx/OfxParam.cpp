// Parameter instances. Values travel through the parameter suite's variadic
// get and set calls, whose argument types the standard fixes per parameter
// kind: doubles as double, integers, booleans and choices as int, strings as
// char*.
#include "ofx/OfxParam.h"

#include <exception>

#include "ofx/OfxException.h"
#include "ofx/OfxPrivate.h"

namespace OFX {

namespace {

const OfxParameterSuiteV1& paramSuite() {
    if (!Private::gParamSuite) throwHostMissingSuiteException(kOfxParameterSuite);
    return *Private::gParamSuite;
}

void check(OfxStatus status, const std::string& name, const char* what) {
    throwSuiteStatusException(status, std::string(what) + " of parameter '" + name + "'");
}

}  // namespace

Param::Param(const std::string& name, ParamTypeEnum type, OfxParamHandle handle, OfxPropertySetHandle props)
    : name(name), type(type), handle(handle), props(props) {}

void Param::setIsSecret(bool secret) { props.propSetInt(kOfxParamPropSecret, secret ? 1 : 0); }

void Param::setEnabled(bool enabled) { props.propSetInt(kOfxParamPropEnabled, enabled ? 1 : 0); }

bool Param::getIsSecret() const { return props.propGetInt(kOfxParamPropSecret) != 0; }

bool Param::getIsEnable() const { return props.propGetInt(kOfxParamPropEnabled) != 0; }

// --- keyframes ---------------------------------------------------------------------

unsigned int ValueParam::getNumKeys() const {
    unsigned int n = 0;
    check(paramSuite().paramGetNumKeys(handle, &n), name, "key count");
    return n;
}

double ValueParam::getKeyTime(int nthKey) const {
    if (nthKey < 0) throw Exception::Suite(kOfxStatErrBadIndex, "key time of parameter '" + name + "'");
    OfxTime time = 0.0;
    check(paramSuite().paramGetKeyTime(handle, static_cast<unsigned int>(nthKey), &time), name, "key time");
    return time;
}

int ValueParam::getKeyIndex(double time, KeySearchEnum searchDir) const {
    int index = -1;
    const OfxStatus status = paramSuite().paramGetKeyIndex(handle, time, static_cast<int>(searchDir), &index);
    if (status == kOfxStatFailed) return -1;  // no key in that direction
    check(status, name, "key index");
    return index;
}

void ValueParam::deleteKeyAtTime(double time) { check(paramSuite().paramDeleteKey(handle, time), name, "key deletion"); }

void ValueParam::deleteAllKeys() { check(paramSuite().paramDeleteAllKeys(handle), name, "key deletion"); }

// --- double, integer, boolean, choice --------------------------------------------------

DoubleParam::DoubleParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props)
    : ValueParam(name, eDoubleParam, handle, props) {}

double DoubleParam::getValue() const {
    double v = 0.0;
    check(paramSuite().paramGetValue(handle, &v), name, "value");
    return v;
}

double DoubleParam::getValueAtTime(double time) const {
    double v = 0.0;
    check(paramSuite().paramGetValueAtTime(handle, time, &v), name, "value");
    return v;
}

void DoubleParam::setValue(double v) { check(paramSuite().paramSetValue(handle, v), name, "set value"); }

void DoubleParam::setValueAtTime(double time, double v) {
    check(paramSuite().paramSetValueAtTime(handle, time, v), name, "set value");
}

IntParam::IntParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props)
    : ValueParam(name, eIntParam, handle, props) {}

int IntParam::getValue() const {
    int v = 0;
    check(paramSuite().paramGetValue(handle, &v), name, "value");
    return v;
}

int IntParam::getValueAtTime(double time) const {
    int v = 0;
    check(paramSuite().paramGetValueAtTime(handle, time, &v), name, "value");
    return v;
}

void IntParam::setValue(int v) { check(paramSuite().paramSetValue(handle, v), name, "set value"); }

void IntParam::setValueAtTime(double time, int v) {
    check(paramSuite().paramSetValueAtTime(handle, time, v), name, "set value");
}

BooleanParam::BooleanParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props)
    : ValueParam(name, eBooleanParam, handle, props) {}

bool BooleanParam::getValue() const {
    int v = 0;
    check(paramSuite().paramGetValue(handle, &v), name, "value");
    return v != 0;
}

bool BooleanParam::getValueAtTime(double time) const {
    int v = 0;
    check(paramSuite().paramGetValueAtTime(handle, time, &v), name, "value");
    return v != 0;
}

void BooleanParam::setValue(bool v) { check(paramSuite().paramSetValue(handle, v ? 1 : 0), name, "set value"); }

void BooleanParam::setValueAtTime(double time, bool v) {
    check(paramSuite().paramSetValueAtTime(handle, time, v ? 1 : 0), name, "set value");
}

ChoiceParam::ChoiceParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props)
    : ValueParam(name, eChoiceParam, handle, props) {}

int ChoiceParam::getValue() const {
    int v = 0;
    check(paramSuite().paramGetValue(handle, &v), name, "value");
    return v;
}

int ChoiceParam::getValueAtTime(double time) const {
    int v = 0;
    check(paramSuite().paramGetValueAtTime(handle, time, &v), name, "value");
    return v;
}

void ChoiceParam::setValue(int v) { check(paramSuite().paramSetValue(handle, v), name, "set value"); }

void ChoiceParam::setValueAtTime(double time, int v) {
    check(paramSuite().paramSetValueAtTime(handle, time, v), name, "set value");
}

int ChoiceParam::getNOptions() const { return props.propGetDimension(kOfxParamPropChoiceOption); }

bool ChoiceParam::getOption(int index, std::string& text) const {
    try {
        text = props.propGetString(kOfxParamPropChoiceOption, index);
        return true;
    } catch (const std::exception&) {
        text.clear();
        return false;
    }
}

void ChoiceParam::appendOption(const std::string& option, const std::string& /*hint*/) {
    const int n = props.propGetDimension(kOfxParamPropChoiceOption);
    props.propSetString(kOfxParamPropChoiceOption, option, n);
}

void ChoiceParam::resetOptions() { props.propReset(kOfxParamPropChoiceOption); }

// --- colours and vectors -----------------------------------------------------------

RGBParam::RGBParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props)
    : ValueParam(name, eRGBParam, handle, props) {}

void RGBParam::getValue(double& r, double& g, double& b) const {
    double v[3] = {0, 0, 0};
    check(paramSuite().paramGetValue(handle, &v[0], &v[1], &v[2]), name, "value");
    r = v[0], g = v[1], b = v[2];
}

void RGBParam::getValueAtTime(double time, double& r, double& g, double& b) const {
    double v[3] = {0, 0, 0};
    check(paramSuite().paramGetValueAtTime(handle, time, &v[0], &v[1], &v[2]), name, "value");
    r = v[0], g = v[1], b = v[2];
}

void RGBParam::setValue(double r, double g, double b) {
    check(paramSuite().paramSetValue(handle, r, g, b), name, "set value");
}

void RGBParam::setValueAtTime(double time, double r, double g, double b) {
    check(paramSuite().paramSetValueAtTime(handle, time, r, g, b), name, "set value");
}

RGBAParam::RGBAParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props)
    : ValueParam(name, eRGBAParam, handle, props) {}

void RGBAParam::getValue(double& r, double& g, double& b, double& a) const {
    double v[4] = {0, 0, 0, 0};
    check(paramSuite().paramGetValue(handle, &v[0], &v[1], &v[2], &v[3]), name, "value");
    r = v[0], g = v[1], b = v[2], a = v[3];
}

void RGBAParam::getValueAtTime(double time, double& r, double& g, double& b, double& a) const {
    double v[4] = {0, 0, 0, 0};
    check(paramSuite().paramGetValueAtTime(handle, time, &v[0], &v[1], &v[2], &v[3]), name, "value");
    r = v[0], g = v[1], b = v[2], a = v[3];
}

void RGBAParam::setValue(double r, double g, double b, double a) {
    check(paramSuite().paramSetValue(handle, r, g, b, a), name, "set value");
}

void RGBAParam::setValueAtTime(double time, double r, double g, double b, double a) {
    check(paramSuite().paramSetValueAtTime(handle, time, r, g, b, a), name, "set value");
}

Double2DParam::Double2DParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props)
    : ValueParam(name, eDouble2DParam, handle, props) {}

void Double2DParam::getValue(double& x, double& y) const {
    double v[2] = {0, 0};
    check(paramSuite().paramGetValue(handle, &v[0], &v[1]), name, "value");
    x = v[0], y = v[1];
}

void Double2DParam::getValueAtTime(double time, double& x, double& y) const {
    double v[2] = {0, 0};
    check(paramSuite().paramGetValueAtTime(handle, time, &v[0], &v[1]), name, "value");
    x = v[0], y = v[1];
}

OfxPointD Double2DParam::getValue() const {
    OfxPointD p{0, 0};
    getValue(p.x, p.y);
    return p;
}

OfxPointD Double2DParam::getValueAtTime(double time) const {
    OfxPointD p{0, 0};
    getValueAtTime(time, p.x, p.y);
    return p;
}

void Double2DParam::setValue(double x, double y) { check(paramSuite().paramSetValue(handle, x, y), name, "set value"); }

void Double2DParam::setValueAtTime(double time, double x, double y) {
    check(paramSuite().paramSetValueAtTime(handle, time, x, y), name, "set value");
}

Double3DParam::Double3DParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props)
    : ValueParam(name, eDouble3DParam, handle, props) {}

void Double3DParam::getValue(double& x, double& y, double& z) const {
    double v[3] = {0, 0, 0};
    check(paramSuite().paramGetValue(handle, &v[0], &v[1], &v[2]), name, "value");
    x = v[0], y = v[1], z = v[2];
}

void Double3DParam::getValueAtTime(double time, double& x, double& y, double& z) const {
    double v[3] = {0, 0, 0};
    check(paramSuite().paramGetValueAtTime(handle, time, &v[0], &v[1], &v[2]), name, "value");
    x = v[0], y = v[1], z = v[2];
}

void Double3DParam::setValue(double x, double y, double z) {
    check(paramSuite().paramSetValue(handle, x, y, z), name, "set value");
}

void Double3DParam::setValueAtTime(double time, double x, double y, double z) {
    check(paramSuite().paramSetValueAtTime(handle, time, x, y, z), name, "set value");
}

// --- strings and buttons -----------------------------------------------------------

StringParam::StringParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props)
    : ValueParam(name, eStringParam, handle, props) {}

// The host keeps the text; it is copied before the next host call.
std::string StringParam::getValue() const {
    char* v = nullptr;
    check(paramSuite().paramGetValue(handle, &v), name, "value");
    return v ? std::string(v) : std::string();
}

std::string StringParam::getValueAtTime(double time) const {
    char* v = nullptr;
    check(paramSuite().paramGetValueAtTime(handle, time, &v), name, "value");
    return v ? std::string(v) : std::string();
}

void StringParam::setValue(const std::string& v) {
    check(paramSuite().paramSetValue(handle, v.c_str()), name, "set value");
}

void StringParam::setValueAtTime(double time, const std::string& v) {
    check(paramSuite().paramSetValueAtTime(handle, time, v.c_str()), name, "set value");
}

PushButtonParam::PushButtonParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props)
    : Param(name, ePushButtonParam, handle, props) {}

}  // namespace OFX
