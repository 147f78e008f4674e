#include "lib/QvNeuron/ns/src/gui/nsneuronj.h"

#include "lib/QvNeuron/ns/src/std/nsutil.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

enum class NjState { Between, Number, Type, Cluster, Label, X, Y, AfterPoint };

double njDistance(const bonfire::SWCunitBonfire& a, const bonfire::SWCunitBonfire& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Forks (more than one child) and ends (none) of every vertex that has a parent.
void njChildTypes(std::vector<bonfire::SWCunitBonfire>& v)
{
    for (bonfire::SWCunitBonfire& u : v) {
        if (u.parent == -1)
            continue;
        const auto children = std::count_if(v.begin(), v.end(), [&](const auto& w) { return w.parent == u.id; });
        if (children > 1)
            u.type = 5;
        else if (children == 0)
            u.type = 6;
    }
}

} // namespace

NeuronJTracings parseNeuronJ(const QByteArray& text)
{
    NeuronJTracings out;
    NeuronJTracing* current = nullptr;
    NjState state = NjState::Between;
    const QList<QByteArray> lines = text.split('\n');
    auto startsTracingOrSegment = [&](const QByteArray& line) {
        if (line.startsWith("// Tracing")) {
            state = NjState::Number;
            return true;
        }
        if (line.startsWith("// Segment")) {
            state = NjState::X;
            return true;
        }
        return false;
    };
    auto appendX = [&](const QByteArray& line) {
        if (current)
            current->x.push_back(ns_atoi(line.constData()));
        state = NjState::Y;
    };
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        switch (state) {
        case NjState::Between: startsTracingOrSegment(line); break;
        case NjState::Number: state = NjState::Type; break;
        case NjState::Type: {
            NeuronJTracing t;
            t.type = ns_atoi(line.constData());
            std::vector<NeuronJTracing>& list = t.type >= 6 ? out.cellBodies : out.processes;
            list.push_back(std::move(t));
            current = &list.back();
            state = NjState::Cluster;
            break;
        }
        case NjState::Cluster: state = NjState::Label; break;
        case NjState::Label: state = NjState::Between; break;
        case NjState::X: appendX(line); break;
        case NjState::Y: {
            state = NjState::AfterPoint;
            if (!current || current->x.size() == current->y.size())
                break;
            const int32_t y = ns_atoi(line.constData());
            const size_t n = current->y.size();
            // A segment starts where the one before it ended: that point is kept once.
            if (current->x.size() >= 2 && n >= 1 && current->x[n] == current->x[n - 1] && y == current->y[n - 1])
                current->x.pop_back();
            else
                current->y.push_back(y);
            break;
        }
        case NjState::AfterPoint:
            if (startsTracingOrSegment(line))
                break;
            if (line.startsWith("//"))
                state = NjState::Between;
            else
                appendX(line);
            break;
        }
    }
    // A file that ends between an x and its y leaves no half point.
    for (auto* list : {&out.cellBodies, &out.processes})
        for (NeuronJTracing& t : *list)
            t.x.resize(t.y.size());
    return out;
}

statusT neuronJVertices(const NeuronJTracings& tracings, float scale, std::vector<bonfire::SWCunitBonfire>* out)
{
    if (tracings.cellBodies.empty())
        return errorMessage("No cell body found.");
    if (tracings.processes.empty())
        return errorMessage("No process found.");
    if (!out || !(scale > 0) || !std::isfinite(scale))
        return kErrGeneral;
    std::vector<bonfire::SWCunitBonfire>& v = *out;
    v.clear();
    const double s = scale;

    // The soma: the centre of the first outline, its radius half the outline's width plus height.
    const NeuronJTracing& body = tracings.cellBodies.front();
    double mx = 0, my = 0;
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    if (!body.x.empty()) {
        minX = maxX = body.x[0];
        minY = maxY = body.y[0];
        for (size_t k = 0; k < body.x.size(); ++k) {
            mx += body.x[k];
            my += body.y[k];
            minX = std::min(minX, body.x[k]);
            maxX = std::max(maxX, body.x[k]);
            minY = std::min(minY, body.y[k]);
            maxY = std::max(maxY, body.y[k]);
        }
        mx /= double(body.x.size());
        my /= double(body.x.size());
    }
    bonfire::SWCunitBonfire soma;
    soma.id = 1;
    soma.type = 1;
    soma.x = mx / s;
    soma.y = my / s;
    // In doubles: outlines far apart in 32-bit coordinates span more than an int holds.
    soma.radius = ((double(maxX) - double(minX)) + (double(maxY) - double(minY))) * 0.5 / s;
    soma.parent = -1;
    v.push_back(soma);

    // The processes: one chain per tracing; a point on an existing vertex is left out, and the
    // point after it starts a new root.
    int32_t counter = 1;
    for (const NeuronJTracing& t : tracings.processes) {
        bool newRoot = true;
        for (size_t k = 0; k < t.x.size(); ++k) {
            const double px = t.x[k] / s, py = t.y[k] / s;
            const bool exists =
                std::any_of(v.begin(), v.end(), [&](const auto& u) { return u.x == px && u.y == py && u.z == 0; });
            if (exists) {
                newRoot = true;
                continue;
            }
            bonfire::SWCunitBonfire u;
            u.id = counter + 1;
            u.x = px;
            u.y = py;
            u.radius = 2.0 / s;
            u.type = newRoot ? 1 : 3;
            u.parent = newRoot ? -1 : counter;
            counter = u.id;
            newRoot = false;
            v.push_back(u);
        }
    }
    njChildTypes(v);

    // Roots near the soma hang from it.
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i].type == 1 && njDistance(v[i], v[0]) <= 1.5 * v[0].radius) {
            v[i].type = 3;
            v[i].parent = 1;
        }

    // Two roots starting at the end of another tracing make that end a fork.
    std::vector<size_t> ends;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i].type == 6)
            ends.push_back(i);
    for (const size_t e : ends) {
        std::vector<size_t> near;
        for (size_t i = 1; i < v.size(); ++i)
            if (v[i].type == 1 && njDistance(v[i], v[e]) <= 1.0)
                near.push_back(i);
        if (near.size() != 2)
            continue;
        const size_t a = near[0], b = near[1];
        if (a > e && b > e) {
            v[a].type = v[b].type = 3;
            v[a].parent = v[b].parent = v[e].id;
            v[e].type = 5;
        } else if (a > e && b < e) {
            v[e].type = v[a].type = 3;
            v[a].parent = v[e].id;
        } else if (a < e && b > e) {
            v[e].type = v[b].type = 3;
            v[b].parent = v[e].id;
        }
    }
    njChildTypes(v);
    return v.empty() ? kErrGeneral : 0;
}

QByteArray neuronJSwcText(const std::vector<bonfire::SWCunitBonfire>& vertices)
{
    QByteArray text;
    char line[256];
    for (const bonfire::SWCunitBonfire& u : vertices) {
        const int n = std::snprintf(line, sizeof line, "%d\t%d\t%f\t%f\t%f\t%f\t%d\n", u.id, u.type, u.x, u.y, u.z,
                                    u.radius, u.parent);
        if (n > 0)
            text.append(line, std::min(n, int(sizeof line) - 1));
    }
    return text;
}

statusT neuronJToSwc(const QUrl& imageURL, const QUrl& swcURL, float scale)
{
    const QFileInfo image(imageURL.toLocalFile());
    QFile ndf(image.dir().filePath(image.completeBaseName() + QStringLiteral(".ndf")));
    QByteArray text;
    if (ndf.open(QIODevice::ReadOnly))
        text = ndf.readAll();
    std::vector<bonfire::SWCunitBonfire> vertices;
    if (const statusT st = neuronJVertices(parseNeuronJ(text), scale, &vertices); st != 0)
        return st;
    // The user is told when the tracing cannot be kept, rather than finding an empty model.
    const QString target = swcURL.toLocalFile();
    QFile out(target);
    const QByteArray swc = neuronJSwcText(vertices);
    if (target.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(swc) != swc.size() ||
        !out.flush())
        return errorMessage("The SWC file %@ could not be written.", target);
    return 0;
}
