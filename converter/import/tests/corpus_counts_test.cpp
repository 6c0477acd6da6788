// Loads every model of the shared corpus and compares the counts of the
// reader's first pass with the recorded ones; each model must also load whole
// with the same counts.
#include <fstream>
#include <sstream>

#include "converter/import/tests/reader_test_support.h"

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector rather than an
// error, so that case surfaces as a count_3ds failure.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(CorpusCounts, FirstPassCountsMatchTheRecordedOnesAndEveryModelLoads) {
    const std::string corpus = std::string(TOOLSET_SHARED_DIR) + "/corpus/";
    // The table has one header row, then one row per model: the file name, a tab, then five
    // whitespace-separated counts in the order read below.
    std::ifstream table(corpus + "3ds-counts.tsv");
    if (!table) GTEST_SKIP() << "no corpus at " << corpus;
    ReaderScratch settings;
    std::string line;
    std::getline(table, line); // column names
    int models = 0;
    while (std::getline(table, line)) {
        std::istringstream row(line);
        std::string file;
        Counts3ds want{};
        row >> std::ws;
        // The name is read up to the tab, so it may contain spaces; leading whitespace was already
        // dropped by std::ws.
        std::getline(row, file, '\t');
        row >> want.meshes >> want.vertices >> want.triangles >> want.materials >> want.hierarchy;
        SCOPED_TRACE(file);
        std::vector<uint8_t> bytes = read_file(corpus + file);
        Counts3ds got{};
        // Starts as an empty string so the assertion message is defined even when count_3ds sets
        // no reason.
        const char* reason = "";
        ASSERT_TRUE(count_3ds(bytes.data(), bytes.size(), &got, &reason)) << reason;
        EXPECT_EQ(got.meshes, want.meshes);
        EXPECT_EQ(got.vertices, want.vertices);
        EXPECT_EQ(got.triangles, want.triangles);
        EXPECT_EQ(got.materials, want.materials);
        EXPECT_EQ(got.hierarchy, want.hierarchy);

        // The full load must reach the same five counts that the first pass recorded.
        LoadResult r;
        load_captured(corpus + file, &r);
        ASSERT_TRUE(r.ok) << visible(r.console);
        EXPECT_EQ(r.model.mesh_count, want.meshes);
        EXPECT_EQ(r.model.vertex_count, want.vertices);
        EXPECT_EQ(r.model.triangle_count, want.triangles);
        EXPECT_EQ(r.model.material_count, want.materials);
        EXPECT_EQ(r.model.hierarchy_count, want.hierarchy);
        ++models;
    }
    // Stops a table that holds only its header row from passing without testing any model.
    EXPECT_GT(models, 0);
}

} // namespace
