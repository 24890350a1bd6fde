// Parameter instances: the values an effect instance reads and writes.
#pragma once

#include <string>

#include "ofx/OfxPropertySet.h"
#include "ofx/OfxTypes.h"
#include "ofx/c/ofxParam.h"

namespace OFX {

// One host parameter of an effect instance; owned by the instance that
// fetched it. Every call goes to the host and throws on a host failure.
class Param {
public:
    virtual ~Param() = default;
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;

    const std::string& getName() const { return name; }
    ParamTypeEnum getType() const { return type; }
    OfxParamHandle getHandle() const { return handle; }
    PropertySet& getPropertySet() { return props; }

    void setIsSecret(bool secret);
    void setEnabled(bool enabled);
    bool getIsSecret() const;
    bool getIsEnable() const;

protected:
    Param(const std::string& name, ParamTypeEnum type, OfxParamHandle handle, OfxPropertySetHandle props);

    std::string name;
    ParamTypeEnum type;
    OfxParamHandle handle;
    PropertySet props;
};

// A parameter with a value that may be animated by keyframes.
class ValueParam : public Param {
public:
    unsigned int getNumKeys() const;
    double getKeyTime(int nthKey) const;
    // The index of the key at, before or after the time; -1 when there is none.
    int getKeyIndex(double time, KeySearchEnum searchDir) const;
    void deleteKeyAtTime(double time);
    void deleteAllKeys();

protected:
    using Param::Param;
};

class DoubleParam : public ValueParam {
public:
    DoubleParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props);
    double getValue() const;
    double getValueAtTime(double time) const;
    void getValue(double& v) const { v = getValue(); }
    void getValueAtTime(double time, double& v) const { v = getValueAtTime(time); }
    void setValue(double v);
    void setValueAtTime(double time, double v);  // sets a keyframe
};

class IntParam : public ValueParam {
public:
    IntParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props);
    int getValue() const;
    int getValueAtTime(double time) const;
    void getValue(int& v) const { v = getValue(); }
    void getValueAtTime(double time, int& v) const { v = getValueAtTime(time); }
    void setValue(int v);
    void setValueAtTime(double time, int v);
};

class BooleanParam : public ValueParam {
public:
    BooleanParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props);
    bool getValue() const;
    bool getValueAtTime(double time) const;
    void getValue(bool& v) const { v = getValue(); }
    void getValueAtTime(double time, bool& v) const { v = getValueAtTime(time); }
    void setValue(bool v);
    void setValueAtTime(double time, bool v);
};

class ChoiceParam : public ValueParam {
public:
    ChoiceParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props);
    int getValue() const;
    int getValueAtTime(double time) const;
    void getValue(int& v) const { v = getValue(); }
    void getValueAtTime(double time, int& v) const { v = getValueAtTime(time); }
    void setValue(int v);
    void setValueAtTime(double time, int v);
    int getNOptions() const;
    // The text of the option at an index; false when the host cannot tell (or has no such
    // option), so a caller can tell "unknown" from an empty option.
    bool getOption(int index, std::string& text) const;
    // Appends an option; the hint is not part of the standard and is not sent.
    void appendOption(const std::string& option, const std::string& hint = std::string());
    void resetOptions();
};

class RGBParam : public ValueParam {
public:
    RGBParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props);
    void getValue(double& r, double& g, double& b) const;
    void getValueAtTime(double time, double& r, double& g, double& b) const;
    void setValue(double r, double g, double b);
    void setValueAtTime(double time, double r, double g, double b);
};

class RGBAParam : public ValueParam {
public:
    RGBAParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props);
    void getValue(double& r, double& g, double& b, double& a) const;
    void getValueAtTime(double time, double& r, double& g, double& b, double& a) const;
    void setValue(double r, double g, double b, double a);
    void setValueAtTime(double time, double r, double g, double b, double a);
};

class Double2DParam : public ValueParam {
public:
    Double2DParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props);
    void getValue(double& x, double& y) const;
    void getValueAtTime(double time, double& x, double& y) const;
    OfxPointD getValue() const;
    OfxPointD getValueAtTime(double time) const;
    void setValue(double x, double y);
    void setValueAtTime(double time, double x, double y);
};

class Double3DParam : public ValueParam {
public:
    Double3DParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props);
    void getValue(double& x, double& y, double& z) const;
    void getValueAtTime(double time, double& x, double& y, double& z) const;
    void setValue(double x, double y, double z);
    void setValueAtTime(double time, double x, double y, double z);
};

class StringParam : public ValueParam {
public:
    StringParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props);
    std::string getValue() const;
    std::string getValueAtTime(double time) const;
    void getValue(std::string& v) const { v = getValue(); }
    void getValueAtTime(double time, std::string& v) const { v = getValueAtTime(time); }
    void setValue(const std::string& v);
    void setValueAtTime(double time, const std::string& v);
};

class PushButtonParam : public Param {
public:
    PushButtonParam(const std::string& name, OfxParamHandle handle, OfxPropertySetHandle props);
};

}  // namespace OFX
