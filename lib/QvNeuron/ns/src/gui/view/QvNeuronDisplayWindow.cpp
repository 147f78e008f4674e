#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"

#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewNS.h"
#include "ui/menuT.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"
#include "core/qvStatus.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// The library prints C texts.
void printLine(const std::string& text) { ns_println("%s", text.c_str()); }

QvNeuronDisplayWindow::OpenPanel& openPanelHook()
{
    static QvNeuronDisplayWindow::OpenPanel hook;
    return hook;
}

QString& configPathSetting()
{
    static QString path;
    return path;
}

// The number the vertices of the next imported file get; it only rises, over the whole run.
uint32_t& importCounter()
{
    static uint32_t counter = 1;
    return counter;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// The groups of a configuration text: "[group]" lines, "key=value" lines, "#" comments.
using ConfigGroups = std::map<std::string, std::map<std::string, std::string>>;

bool readConfig(const QString& path, ConfigGroups* groups)
{
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    std::string group;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            group = line.mid(1, line.size() - 2).toStdString();
            (*groups)[group];
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0 || group.empty())
            continue;
        (*groups)[group][line.left(eq).trimmed().toStdString()] = line.mid(eq + 1).trimmed().toStdString();
    }
    return true;
}

// A number as the configuration database reads it: the leading number of the text, 0 when none.
double numberOf(const std::string& text)
{
    double v = 0;
    const char* b = text.data();
    if (!text.empty() && *b == '+')
        ++b;
    std::from_chars(b, text.data() + text.size(), v);
    return v;
}

// Both corrections, or none: each group must hold x, y and z.
bool readCorrections(std::array<float, 3>* shrinkage, std::array<float, 3>* translation)
{
    ConfigGroups groups;
    if (!readConfig(QvNeuronDisplayWindow::configPath(), &groups))
        return false;
    const char* const axes[3] = {"x", "y", "z"};
    for (const char* g : {"shrinkage", "translate"}) {
        const auto it = groups.find(g);
        if (it == groups.end())
            return false;
        for (const char* a : axes)
            if (!it->second.count(a))
                return false;
    }
    for (int i = 0; i < 3; ++i) {
        (*shrinkage)[size_t(i)] = float(numberOf(groups["shrinkage"][axes[i]]));
        (*translation)[size_t(i)] = float(numberOf(groups["translate"][axes[i]]));
    }
    // A shrinkage of 100 % or more would divide by zero or turn the model inside out: such a
    // file is taken as holding no correction at all.
    for (float s : *shrinkage)
        if (!std::isfinite(s) || s >= 100.0f)
            return false;
    for (float t : *translation)
        if (!std::isfinite(t))
            return false;
    return true;
}

void logDuplicateVertices(NsModel* model)
{
    ns_println("begin ns_model_clean_dup_vertices()");
    // Vertices grouped by exact position (z, y, x); every ordered pair within a group is logged,
    // in vertex-list order, as a pairwise comparison would find them.
    struct Key {
        float z, y, x;
        bool operator<(const Key& o) const
        {
            if (z != o.z)
                return z < o.z;
            if (y != o.y)
                return y < o.y;
            return x < o.x;
        }
    };
    std::map<Key, std::vector<const NsModelVertex*>> groups;
    for (const auto& v : model->vertices) {
        const float* p = v->position;
        if (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]))
            continue;   // never equal to anything
        groups[Key{p[2], p[1], p[0]}].push_back(v.get());
    }
    for (const auto& v : model->vertices) {
        const float* p = v->position;
        if (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]))
            continue;
        for (const NsModelVertex* w : groups[Key{p[2], p[1], p[0]}]) {
            if (w == v.get())
                continue;
            printLine(format("duplicate vertex detected %f,%f,%f,%f,%u == %f,%f,%f,%f,%u", double(p[0]),
                              double(p[1]), double(p[2]), double(v->radius), unsigned(v->edges.size()),
                              double(w->position[0]), double(w->position[1]), double(w->position[2]),
                              double(w->radius), unsigned(w->edges.size())));
        }
    }
}

void logSelfLoops(NsModel* model)
{
    ns_println("begin ns_model_clean_self_loops()");
    for (const auto& v : model->vertices)
        for (const NsModelEdgeLink& e : v->edges)
            if (e.dest == v.get())
                ns_println("self-loop detected");
}

void logDuplicateEdges(NsModel* model)
{
    ns_println("begin ns_model_clean_dup_edges()");
    for (const auto& v : model->vertices)
        for (const NsModelEdgeLink& a : v->edges)
            for (const NsModelEdgeLink& b : v->edges)
                if (&a != &b && a.dest == b.dest)
                    ns_println("duplicate edge detected");
}

} // namespace

QvNeuronDisplayWindow::QvNeuronDisplayWindow() : model_(std::make_unique<NsModel>()) {}

QvNeuronDisplayWindow::~QvNeuronDisplayWindow() = default;

void QvNeuronDisplayWindow::setView(QvNeuronViewNS* view)
{
    view_ = view;
    if (view)
        view->setModel(model_.get());
}

void QvNeuronDisplayWindow::setOpenPanel(OpenPanel panel) { openPanelHook() = std::move(panel); }

void QvNeuronDisplayWindow::setConfigPath(const QString& path) { configPathSetting() = path; }

QString QvNeuronDisplayWindow::configPath()
{
    if (!configPathSetting().isEmpty())
        return configPathSetting();
    // The tracer's support folder: "QvNeuron" in the user's application data.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("QvNeuron/config"));
}

uint32_t QvNeuronDisplayWindow::nextImportNumber() { return importCounter(); }

bool QvNeuronDisplayWindow::respondsToAction(std::string_view action) const
{
    return action == "menuItem:" || QvNeuronWindowControllerCommon::respondsToAction(action);
}

void QvNeuronDisplayWindow::performAction(std::string_view action, QObject* sender)
{
    if (action == "menuItem:") {
        menuItem(qobject_cast<QAction*>(sender));
        return;
    }
    QvNeuronWindowControllerCommon::performAction(action, sender);
}

void QvNeuronDisplayWindow::menuItem(QAction* item)
{
    if (!item)
        return;
    mainWindowCommand(menuItemTag(item), 0);
}

void QvNeuronDisplayWindow::mainWindowCommand(int64_t command, int)
{
    if (command == kCmdImportSwc)
        importSwc(QString());
}

void QvNeuronDisplayWindow::importSwc(const QString& givenPath)
{
    QString path = givenPath;
    if (path.isEmpty()) {
        const QString title = QStringLiteral("Import SWC");
        const QStringList types{QStringLiteral("swc")};
        if (openPanelHook()) {
            path = openPanelHook()(window(), title, types);
        } else {
            path = QFileDialog::getOpenFileName(window(), title, QString(), QStringLiteral("SWC (*.swc)"), nullptr,
                                                QFileDialog::DontUseNativeDialog);
        }
        if (path.isEmpty())
            return;
    }

    auto imported = std::make_unique<NsModel>();
    NsSwcHeader header;
    int64_t line = 0;
    const QByteArray name = QFile::encodeName(path);
    const NsError error = ns_model_read_swc(imported.get(), &header, name.constData(), 0, &line);
    if (ns_error_is_failure(error)) {
        // A file read only in part is not merged: the user learns where it went wrong.
        if (line > 0)
            alertCritical(QString(), 0, "An error was found on line %lld.", static_cast<long long>(line));
        else
            alertCritical(QString(), 0, "%s", ns_error_code_to_string(error));
        return;
    }
    ns_print("\n");
    ns_println("read swc OK");
    ns_println("marking manually traced...");
    for (const auto& v : imported->vertices)
        v->flags |= NS_MODEL_VERTEX_FLAG_EDITED;

    logDuplicateVertices(imported.get());
    logSelfLoops(imported.get());
    logDuplicateEdges(imported.get());

    ns_println("setting file number...");
    const uint32_t number = importCounter()++;
    for (const auto& v : imported->vertices)
        v->file_num = number;

    std::array<float, 3> shrinkage{0, 0, 0}, translation{0, 0, 0};
    if (!readCorrections(&shrinkage, &translation))
        shrinkage = translation = {0, 0, 0};

    printLine(format("translating vertices by %f, %f, %f", double(translation[0]), double(translation[1]),
                      double(translation[2])));
    for (const auto& v : imported->vertices)
        for (int i = 0; i < 3; ++i)
            v->position[i] += translation[size_t(i)];

    printLine(format("applying SHRINKAGE %f%%, %f%%, %f%%", double(shrinkage[0]), double(shrinkage[1]),
                      double(shrinkage[2])));
    const float fx = 100.0f / (100.0f - shrinkage[0]);
    const float fy = 100.0f / (100.0f - shrinkage[1]);
    const float fz = 100.0f / (100.0f - shrinkage[2]);
    for (const auto& v : imported->vertices) {
        v->position[0] *= fx;
        v->position[1] *= fy;
        v->position[2] *= fz;
        v->radius *= (fx + fy) / 2.0f;
    }

    ns_println("adding imported model to existing model...");
    ns_print("Calculating error...");
    const double error2d = ns_model_mean_error_2d(imported.get(), model_.get());
    const double error3d = ns_model_mean_error_3d(imported.get(), model_.get());
    printLine(format(" 2D=%f 3D=%f", error2d, error3d));

    const NsError merged = ns_model_merge(model_.get(), imported.get());
    if (ns_error_is_failure(merged))
        alertCritical(QString(), 0, "%s", ns_error_code_to_string(merged));
    ns_model_number_components(model_.get());
    imported.reset();
    ns_print("\n");
    refresh();
}

void QvNeuronDisplayWindow::refresh()
{
    if (view_)
        view_->update();
}
