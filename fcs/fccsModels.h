#pragma once
// The FCCS models: from one parameter vector they predict the green auto-correlation, the red
// auto-correlation and the green-red cross-correlation at a lag (ms).
//
//   FccsModel_CrosstalkGtoR  free green (C1), free red (C2) and complexed (C3) molecules, with the
//                            green dye seen in the red channel (GrDivGg) and the red dye's
//                            relative brightness (RrDivGg);
//   FccsModel_NoCrossTalk    targets (Cat) carrying a binomial number of labelled partners bound
//                            with dissociation constant Kd (free partners Cb, labelled fraction r).
//
// Concentrations in molecules per um3; diffusion terms are 3D with kappa = rz / rxy.

#include "fcs/CorrelationParam.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv::corr {

class FcsUnit;

struct FccsParam {
    double value = 1, start = 1, stepFactor = 0.1, lower = 0, upper = 1e16;
    const char* name = "";   // a literal
    void set(double v, double step, double lo, double hi)
    {
        value = start = v;
        stepFactor = step;
        lower = lo;
        upper = hi;
    }
};

class FccsModel {
public:
    CorrelationParam params;
    double invVolume = 0;
    FccsParam tauD, tauD2, tauD3, ginfG, ginfR, ftrip1, ftrip2, ttrip1, ttrip2;
    double modelG = 0, modelR = 0, modelX = 0;
    std::vector<double> startVector, stepVector, lowerVector, upperVector;
    std::vector<std::string> parameterNames;

    FccsModel();
    virtual ~FccsModel() = default;
    virtual std::unique_ptr<FccsModel> clone() const = 0;
    virtual void copyFrom(const FccsModel& other) = 0;
    virtual void setup(const CorrelationParam& p, const FcsUnit* green, const FcsUnit* red);
    // Appends the active parameters from *index on.
    virtual void buildVectors(int* index);
    virtual int parameterCount() const;
    virtual void setParameters(const double* p);
    virtual void evaluate(double tau) = 0;
    virtual int modelKind() const = 0;

    // The active parameters in their order.
    virtual std::vector<FccsParam*> active();

protected:
    std::vector<FccsParam*> baseActive();
    double diffusion(double tau, double t) const;
    double tauRed() const;
    double tauCross() const;
    void triplets(double tau, double* x1, double* x2) const;
    void sizeVectors();
};

class FccsModel_CrosstalkGtoR : public FccsModel {
public:
    double gRed = 0, gCross = 0;
    FccsParam c1, c2, c3, rrDivGg, grDivGg;

    FccsModel_CrosstalkGtoR();
    std::unique_ptr<FccsModel> clone() const override;
    void copyFrom(const FccsModel& other) override;
    void setup(const CorrelationParam& p, const FcsUnit* green, const FcsUnit* red) override;
    int parameterCount() const override;
    void evaluate(double tau) override;
    int modelKind() const override { return 1; }
    std::vector<FccsParam*> active() override;
};

class FccsModel_NoCrossTalk : public FccsModel {
public:
    double gRed = 0, gCross = 0;
    FccsParam kd, r, cb, cat;
    int32_t siteCount = 1;
    double ampG = 0, ampR = 0, ampX = 0;

    FccsModel_NoCrossTalk();
    std::unique_ptr<FccsModel> clone() const override;
    void copyFrom(const FccsModel& other) override;
    void setup(const CorrelationParam& p, const FcsUnit* green, const FcsUnit* red) override;
    int parameterCount() const override;
    void setParameters(const double* p) override;
    void evaluate(double tau) override;
    int modelKind() const override { return 0; }
    std::vector<FccsParam*> active() override;
    // The amplitudes from the current Kd, r, Cb and Cat.
    void computeAmplitudes();
};

} // namespace qv::corr
