// Class ids of node labels: dense, in order of first occurrence, shared by pattern and target.
#include <gtest/gtest.h>

#include "graph_fixtures.hpp"
#include "graph_matching/node_classifier.hpp"

namespace {

// Ids are handed out as labels are first met: 7 gets 0, 3 gets 1, and the second 7 reuses 0, so
// there are two classes.
TEST(NodeClassifier, TargetIdsFollowFirstOccurrence) {
    const vflib::AttributedGraph target = vf3_fixtures::make_graph({{7, 3, 7}, {}});
    vflib::NodeClassifier classifier(target);
    classifier.classify(target);
    EXPECT_EQ(classifier.get_classes(), (std::vector<uint32_t>{0, 1, 0}));
    EXPECT_EQ(classifier.count_classes(), 2u);
}

TEST(NodeClassifier, PatternReusesTargetIds) {
    const vflib::AttributedGraph target = vf3_fixtures::make_graph({{7, 3, 7, 5}, {}});
    const vflib::AttributedGraph pattern = vf3_fixtures::make_graph({{5, 3, 7}, {}});
    vflib::NodeClassifier target_classifier(target);
    target_classifier.classify(target);
    // Built from the target's classifier, so pattern labels take the target's ids: 5 maps to 2, 3
    // to 1 and 7 to 0, not the 0, 1, 2 that first occurrence in the pattern alone would give.
    vflib::NodeClassifier pattern_classifier(pattern, target_classifier);
    pattern_classifier.classify(pattern);
    EXPECT_EQ(pattern_classifier.get_classes(), (std::vector<uint32_t>{2, 1, 0}));
    EXPECT_EQ(pattern_classifier.count_classes(), 3u);
    // The target's classifier is not touched by the pattern's.
    EXPECT_EQ(target_classifier.get_classes(), (std::vector<uint32_t>{0, 1, 0, 2}));
}

TEST(NodeClassifier, PatternOnlyLabelGrowsPatternCountAlone) {
    const vflib::AttributedGraph target = vf3_fixtures::make_graph({{7, 3}, {}});
    const vflib::AttributedGraph pattern = vf3_fixtures::make_graph({{3, 9}, {}});
    vflib::NodeClassifier target_classifier(target);
    target_classifier.classify(target);
    vflib::NodeClassifier pattern_classifier(pattern, target_classifier);
    // Label 9 is new to the target, so it takes the next id after the target's two and only the
    // pattern's count grows. Label 3 keeps the target's id 1.
    pattern_classifier.classify(pattern);
    EXPECT_EQ(target_classifier.count_classes(), 2u);
    EXPECT_EQ(pattern_classifier.count_classes(), 3u);
    EXPECT_EQ(pattern_classifier.get_classes()[0], 1u);
}

}  // namespace
