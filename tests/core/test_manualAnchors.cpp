// Every help anchor the program names (help buttons, the Manual menu, alerts with a help
// button, help actions of windows) opens a section of the shipped manual that exists and says
// something. The anchors are collected from the program's sources, so a new Help button whose
// page or section is missing fails here; the anchors of the dialogs whose window layouts carry
// their help anchor are listed below as well.

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string readManualFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// "page.html" or "page.html#fragment" string literals outside comments, in the program's
// sources (tests, build folders and the neuron tracer, whose help has pages of its own, left
// out).
std::set<std::string> anchorsNamedInSources(const fs::path& root, std::map<std::string, std::string>* where) {
  static const std::regex literal("\"([A-Za-z0-9_]+\\.html(#[A-Za-z0-9_]+)?)\"");
  std::set<std::string> found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    if (it->is_directory()) {
      const std::string rel = fs::relative(p, root).generic_string();
      if (name.rfind("build", 0) == 0 || name == "tests" || name == "fuzz" || name == "bench" || name[0] == '.' ||
          rel == "lib/QvNeuron")
        it.disable_recursion_pending();
      continue;
    }
    const std::string ext = p.extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    std::ifstream in(p);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      const std::string code = line.substr(0, line.find("//"));
      // The expression is tried on the few lines that can hold such a literal: on every line of
      // the sources it took 9 s under the sanitizers.
      if (code.find(".html\"") == std::string::npos && code.find(".html#") == std::string::npos) continue;
      for (std::sregex_iterator m(code.begin(), code.end(), literal), end; m != end; ++m) {
        found.insert((*m)[1].str());
        (*where)[(*m)[1].str()] = fs::relative(p, root).generic_string() + ":" + std::to_string(number);
      }
    }
  }
  return found;
}

// The words of a section: from the element carrying the id to the next heading.
int wordsOfSection(const std::string& page, const std::string& id) {
  const std::regex idAttr("id=\"" + id + "\"");
  std::smatch m;
  if (!std::regex_search(page, m, idAttr)) return -1;
  const size_t start = size_t(m.position(0));
  size_t stop = page.find("<h", start + 1);
  while (stop != std::string::npos && !(page.size() > stop + 2 && std::isdigit((unsigned char)page[stop + 2])))
    stop = page.find("<h", stop + 1);
  std::string text = page.substr(start, (stop == std::string::npos ? page.size() : stop) - start);
  text = std::regex_replace(text, std::regex("<[^>]*>"), " ");
  std::istringstream words(text);
  int n = 0;
  for (std::string w; words >> w;) ++n;
  return n;
}

}  // namespace

TEST(ManualAnchors, EveryAnchorTheProgramNamesIsASectionOfTheShippedManual) {
  const fs::path root(QV_SOURCE_DIR);
  const fs::path manual = root / "app" / "resources" / "Qorvane manual";
  ASSERT_TRUE(fs::is_directory(manual));
  std::map<std::string, std::string> where;
  std::set<std::string> anchors = anchorsNamedInSources(root, &where);
  // Sanity of the scan: the Manual menu and a help button of a dialog are among them.
  EXPECT_TRUE(anchors.count("general.html#filemenu"));
  EXPECT_TRUE(anchors.count("general.html#layoutwindow"));
  EXPECT_TRUE(anchors.count("imaging.html#tomography"));
  // Named by the window layouts (nibs) of dialogs and by the 3-D and shining-dot windows.
  for (const char* a :
       {"electrophysiology.html#eventDetect", "electrophysiology.html#eventdetectSendToIgor",
        "electrophysiology.html#exportToIgor", "electrophysiology.html#peakPlot", "general.html#labnote",
        "imaging.html#3DViewOfShiningDot", "imaging.html#3DviewOf2Dimage", "imaging.html#3DviewOfImageStack",
        "imaging.html#3DviewOfTimeStack", "imaging.html#3DviewOfZreconstruct", "imaging.html#anchor1092390",
        "imaging.html#exportToIgor", "imaging.html#imageLocalOptionRatioparam", "imaging.html#imageOverlayAndLinking",
        "imaging.html#imagePlotAnalyze", "imaging.html#imageWindow", "imaging.html#imageoptionPict",
        "imaging.html#linecompress"})
    anchors.insert(a);
  // Not help pages: the example names of the web-archive export's comments, and the
  // pasteboard's type name of HTML text.
  anchors.erase("report.html");
  anchors.erase("public.html");
  for (const std::string& anchor : anchors) {
    const std::string page = anchor.substr(0, anchor.find('#'));
    const fs::path file = manual / page;
    const std::string at = where.count(anchor) ? where[anchor] : std::string("the dialogs' list");
    ASSERT_TRUE(fs::is_regular_file(file)) << anchor << " (" << at << "): no page " << page;
    const std::string text = readManualFile(file);
    if (anchor.find('#') == std::string::npos) {
      EXPECT_GT(text.size(), 200u) << anchor;
      continue;
    }
    const std::string id = anchor.substr(anchor.find('#') + 1);
    const int words = wordsOfSection(text, id);
    EXPECT_GE(words, 0) << anchor << " (" << at << "): no section \"" << id << "\" in " << page;
    // A section explains its window or command: more than a title line.
    EXPECT_GE(words, 25) << anchor << " (" << at << "): the section says almost nothing";
  }
}

TEST(ManualAnchors, EveryLinkBetweenThePagesLandsOnASection) {
  const fs::path manual = fs::path(QV_SOURCE_DIR) / "app" / "resources" / "Qorvane manual";
  static const std::regex href("href=\"([^\"#]*)(#([^\"]+))?\"");
  for (const auto& entry : fs::directory_iterator(manual)) {
    if (entry.path().extension() != ".html") continue;
    const std::string text = readManualFile(entry.path());
    for (std::sregex_iterator m(text.begin(), text.end(), href), end; m != end; ++m) {
      const std::string page = (*m)[1].str().empty() ? entry.path().filename().string() : (*m)[1].str();
      if (page.find(':') != std::string::npos) continue;  // outside the manual
      const fs::path target = manual / page;
      ASSERT_TRUE(fs::is_regular_file(target)) << entry.path().filename() << " links to " << page;
      if ((*m)[3].matched && page != "style.css") {
        EXPECT_NE(readManualFile(target).find("id=\"" + (*m)[3].str() + "\""), std::string::npos)
            << entry.path().filename() << " links to " << page << "#" << (*m)[3].str();
      }
    }
  }
}
