// Pictures of the ray-cast renderer: views of a small fixed scene against reference renders,
// shadow and occlusion of grown ivy on its wall, and the growth movie's order.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include "app_fixture.h"
#include "builtin_scene.h"
#include "frame_movie.h"
#include "grow_command.h"
#include "helper_program.h"
#include "ivy_materials.h"
#include "png_image.h"
#include "png_write.h"
#include "primitives.h"
#include "ray_renderer.h"
#include "render_geometry.h"
#include "render_view.h"

namespace fs = std::filesystem;

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

Image load(const std::string& path) {
    Image img;
    std::string error;
    EXPECT_TRUE(LoadPNG(path, &img.width, &img.height, &img.rgba, &error)) << path << ": " << error;
    return img;
}

// Perceptual distance: both pictures blurred to 4x4-pixel blocks, compared in each block's colour.
// Noise and single-pixel edge differences average out; a missing shadow, a lost leaf or a moved
// camera does not. Returns the mean and the largest block difference (0..255).
std::pair<double, double> blockDifference(const Image& a, const Image& b) {
    double sum = 0.0, worst = 0.0;
    int blocks = 0;
    for (int by = 0; by + 4 <= a.height; by += 4)
        for (int bx = 0; bx + 4 <= a.width; bx += 4) {
            double d = 0.0;
            for (int c = 0; c < 3; ++c) {
                double sa = 0.0, sb = 0.0;
                for (int y = by; y < by + 4; ++y)
                    for (int x = bx; x < bx + 4; ++x) sa += a.at(x, y)[c], sb += b.at(x, y)[c];
                d = std::max(d, std::fabs(sa - sb) / 16.0);
            }
            sum += d;
            worst = std::max(worst, d);
            ++blocks;
        }
    return {blocks ? sum / blocks : 0.0, worst};
}

// The garden wall with a leaf and a stem in front of it: every material the renderer knows.
void buildFixedScene() {
    BuiltinScene wall = buildGardenWall();
    (void)wall;
    INode* stem = CreateCylinderNode(3.0f, 120.0f, Point3(-60.0f, -22.0f, 0.0f), 12, 1);
    stem->SetMtl(barkMaterial());
    TriObject* quad = CreateNewTriObject();
    Mesh& m = quad->GetMesh();
    m.setNumVerts(4);
    m.verts = {Point3(-90, -30, 60), Point3(-30, -30, 60), Point3(-30, -30, 130), Point3(-90, -30, 130)};
    m.setNumFaces(2);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[1].setVerts(0, 2, 3);
    m.setMapSupport(1);
    MeshMap& map = m.Map(1);
    map.tv = {UVVert(0, 0, 0), UVVert(1, 0, 0), UVVert(1, 1, 0), UVVert(0, 1, 0)};
    map.tf.resize(2);
    map.tf[0].setTVerts(0, 1, 2);
    map.tf[1].setTVerts(0, 2, 3);
    INode* leaf = GetCOREInterface()->CreateObjectNode(quad);
    leaf->SetMtl(leafMaterial());
}

std::string referencePath(const std::string& name) { return TENDRILLA_SOURCE_DIR "/tests/data/render/" + name + ".png"; }

} // namespace

class ScenePictures : public AppTest {};

// Regenerate the references after a deliberate change of the look with
// TENDRILLA_UPDATE_RENDER_REFERENCES=1 and look at them before committing.
TEST_F(ScenePictures, ViewsMatchTheirReferenceRenders) {
    buildFixedScene();
    const RenderGeometry geo = gatherRenderGeometry(0);
    const std::pair<const char*, View> views[] = {{"default", View::Default}, {"front", View::Front}, {"back", View::Back},
                                                  {"left", View::Left},       {"right", View::Right}, {"top", View::Top},
                                                  {"iso", View::Iso}};
    const bool update = std::getenv("TENDRILLA_UPDATE_RENDER_REFERENCES") != nullptr;
    for (const auto& [name, view] : views) {
        SCOPED_TRACE(name);
        const std::string out = path(std::string(name) + ".png");
        writePNGFile(out, 96, 72, renderImage(geo, frameShot(geo, view, 0.0f, 96, 72)));
        if (update) fs::copy_file(out, referencePath(name), fs::copy_options::overwrite_existing);
        const Image got = load(out), want = load(referencePath(name));
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        const auto [mean, worst] = blockDifference(got, want);
        EXPECT_LT(mean, 3.0);
        EXPECT_LT(worst, 40.0);
    }
}

// Ivy that hangs over the edge of the lawn goes below it: the ground stays under the lawn, not
// under the ivy. The bark's vertex colours (its growth age) do not darken it.
TEST_F(ScenePictures, GroundUnderTheClimbObjectAndBarkInItsOwnColour) {
    buildGardenWall();
    INode* cylinder = CreateCylinderNode(3.0f, 60.0f, Point3(0.0f, -200.0f, -70.0f), 8, 1);
    Object* tri = cylinder->EvalWorldState(0, TRUE).obj->ConvertToType(0, triObjectClassID);
    INode* hanging = GetCOREInterface()->CreateObjectNode(tri);
    hanging->SetNodeTM(0, cylinder->GetNodeTM(0));
    GetCOREInterface()->DeleteNode(cylinder, FALSE);
    hanging->SetMtl(barkMaterial());
    {
        Mesh& m = static_cast<TriObject*>(tri)->GetMesh();
        m.setNumVertCol(1);
        m.vertCol[0] = Point3(0.0f, 0.0f, 0.0f); // age 0: black
        m.setNumVCFaces(m.getNumFaces());
        for (TVFace& f : m.vcFace) f.setTVerts(0, 0, 0);
    }
    const RenderGeometry geo = gatherRenderGeometry(0);
    EXPECT_LT(geo.bounds.pmin.z, -60.0f);
    EXPECT_NEAR(geo.groundZ, 0.0f, 1e-3f);
    for (const RenderBatch& b : geo.batches) {
        if (b.material != "ivyBark") continue;
        for (const Point3& c : b.color) EXPECT_GT(c.x, 0.05f) << "bark tinted by its age";
    }
    // Framing leaves out what lies under the ground: the same shot as without the hanging stem.
    hanging->Hide(true);
    const RenderGeometry without = gatherRenderGeometry(0);
    const Shot a = frameShot(geo, View::Default, 0.0f, 64, 48), b = frameShot(without, View::Default, 0.0f, 64, 48);
    EXPECT_LT(Length(a.eye - b.eye), 1.0f);
    EXPECT_GT(DotProd(Normalize(a.target - a.eye), Normalize(b.target - b.eye)), 0.9999f);
}

TEST_F(ScenePictures, ViewsSeeDifferentSides) {
    buildFixedScene();
    const RenderGeometry geo = gatherRenderGeometry(0);
    auto picture = [&](View v, float turn) {
        Image img;
        img.width = 64, img.height = 48;
        img.rgba = renderImage(geo, frameShot(geo, v, turn, 64, 48));
        return img;
    };
    const Image front = picture(View::Front, 0.0f);
    // The wall looks alike from both sides; the leaf and stem stand only in front of it.
    EXPECT_GT(blockDifference(front, picture(View::Back, 0.0f)).second, 50.0);
    EXPECT_GT(blockDifference(front, picture(View::Top, 0.0f)).first, 5.0);
    // Half a turn from the front is the back.
    EXPECT_LT(blockDifference(picture(View::Front, 3.14159265f), picture(View::Back, 0.0f)).first, 1.0);
}

// The picture's progress comes on the calling thread, in order, and the picture is the same.
TEST_F(ScenePictures, ReportsItsProgressOnTheCallingThread) {
    buildFixedScene();
    const RenderGeometry geo = gatherRenderGeometry(0);
    const Shot shot = frameShot(geo, View::Front, 0.0f, 64, 240);
    RenderSettings settings;
    settings.threads = 4;
    std::vector<double> seen;
    const std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    settings.progress = [&](double f) {
        seen.push_back(f);
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
    };
    EXPECT_EQ(renderImage(geo, shot, settings), renderImage(geo, shot));
    EXPECT_FALSE(elsewhere);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0.0);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
    EXPECT_LT(seen.back(), 1.0);
}

// Grown ivy darkens the wall around it: its shadow and the occlusion where it meets the wall.
TEST_F(ScenePictures, IvyShadowsAndOccludesTheWallBehindIt) {
    growOnePlant(90);
    const RenderGeometry withIvy = gatherRenderGeometry(0);
    const Shot shot = frameShot(withIvy, View::Front, 0.0f, 160, 120);
    Image a, b;
    a.width = b.width = 160, a.height = b.height = 120;
    a.rgba = renderImage(withIvy, shot);
    for (INode* n : GetCOREInterface()->GetSceneNodes())
        if (n->GetName().rfind("ivy", 0) == 0 || n->GetName().rfind("Ivy", 0) == 0) n->Hide(true);
    b.rgba = renderImage(gatherRenderGeometry(0), shot);

    auto green = [](const uint8_t* p) { return p[1] > p[0] + 12 && p[1] > p[2] + 12; };
    // Screen box of the ivy: pixels green with it and not without.
    int x0 = 160, x1 = -1, y0 = 120, y1 = -1;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x)
            if (green(a.at(x, y)) && !green(b.at(x, y))) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    ASSERT_GT(x1, x0) << "no ivy in the picture";
    // Wall pixels inside it that the ivy does not cover: stone (warm, not green) in both pictures,
    // of the same hue (a shadow darkens, a stem would change the hue).
    double lumA = 0.0, lumB = 0.0;
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const uint8_t *pa = a.at(x, y), *pb = b.at(x, y);
            if (green(pa) || green(pb) || pb[0] < pb[2]) continue;
            const double sa = pa[0] + pa[1] + pa[2] + 1.0, sb = pb[0] + pb[1] + pb[2] + 1.0;
            if (std::fabs(pa[0] / sa - pb[0] / sb) > 0.03 || std::fabs(pa[2] / sa - pb[2] / sb) > 0.03) continue;
            lumA += sa, lumB += sb, ++n;
        }
    ASSERT_GT(n, 100);
    EXPECT_LT(lumA, 0.92 * lumB) << n << " wall pixels";
}

// The growth movie through the command: its frame count, and ivy that only ever grows.
TEST_F(ScenePictures, GrowthMovieHasItsFramesInGrowthOrder) {
    if (findProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    ProgramRun r = runProgram({TENDRILLA_COMMAND, "grow", "--seed", "-130,-17,1", "--iterations", "80", "--no-climb",
                               "--out", "ivy.glb", "--render", "ivy.png", "--render-size", "160x120", "--turntable", "3",
                               "--growth-movie", "growth.gif", "--movie-frames", "7"},
                              dir.string());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    fs::create_directory(dir / "frames");
    ProgramRun split = runProgram({"ffmpeg", "-loglevel", "error", "-i", "../growth.gif", "f_%03d.png"}, (dir / "frames").string());
    ASSERT_EQ(split.exitCode, 0) << split.output;
    int frames = 0;
    for (const auto& e : fs::directory_iterator(dir / "frames")) frames += e.path().extension() == ".png";
    ASSERT_EQ(frames, 7);
    long previous = -1;
    for (int f = 1; f <= frames; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "f_%03d.png", f);
        const Image img = load((dir / "frames" / name).string());
        long ivy = 0; // leaves and stems are the only saturated colours over the grey ground and sky
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const uint8_t* p = img.at(x, y);
                ivy += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 40;
            }
        EXPECT_GE(ivy, previous) << "frame " << f;
        previous = ivy;
    }
    EXPECT_GT(previous, 200);
    // The turntable beside the picture.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(fs::is_regular_file(dir / "ivy_turntable" / frameName(i)));
    EXPECT_TRUE(fs::is_regular_file(dir / "ivy_turntable.gif"));
}

// --frames holds the growth: every frame shows the preview's red node markers, none the preview
// cleared or the leaves being built, of every seed.
TEST_F(ScenePictures, FramesAreTheGrowthOnly) {
    ProgramRun r = runProgram({TENDRILLA_COMMAND, "grow", "--iterations", "10", "--out", "ivy.glb", "--frames", "f"},
                              dir.string());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    int frames = 0;
    for (const auto& e : fs::directory_iterator(dir / "f")) frames += e.path().extension() == ".png";
    ASSERT_GT(frames, 3);
    for (int f = 0; f < frames; ++f) {
        const Image img = load((dir / "f" / frameName(f)).string());
        long red = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const uint8_t* p = img.at(x, y);
                red += p[0] > 180 && p[1] < 80 && p[2] < 80;
            }
        EXPECT_GT(red, 0) << "frame " << f << " of " << frames;
    }
}

TEST_F(ScenePictures, MovieWithoutHelpersSaysWhatIsMissing) {
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    setenv("PATH", dir.c_str(), 1); // no ffmpeg, no convert
    ProgramRun r = runProgram({TENDRILLA_COMMAND, "grow", "--iterations", "5", "--out", "ivy.glb", "--growth-movie", "m.gif"},
                              dir.string());
    setenv("PATH", saved.c_str(), 1);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("needs ffmpeg or ImageMagick"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir / "ivy.glb"));
    EXPECT_FALSE(fs::exists(dir / "m.gif"));
}
