// The goods' names kdata writes, against the rules they are made by: a
// shop's pink potion called a scroll, or a bronze helm called iron, is a
// name out of step with its code's row; "Wood Wooden Buckler" says its
// material twice, "Leather Soft Jerkin" says it twice in other words, and
// "Iron Round" is no shield's name.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "resources/static_data.h"
#include "resources/text_table.h"
#include "resources/table_line.h"
#include "tests/support/run_kdata.h"
#include "world/item.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& path) {
    const std::string text = test_support::ReadFileText(path);
    return {text.begin(), text.end()};
}

bool HasWords(const std::string& name, const std::string& words) {
    const std::string padded = " " + name + " ";
    return padded.find(" " + words + " ") != std::string::npos;
}

TEST(ItemNamesData, EveryNameBelongsToItsCodesRowMaterialShapeAndPrice) {
    test_support::DemoTree demo("kestra-item-names");
    ASSERT_TRUE(demo.error.empty()) << demo.error;
    const std::string tree = demo.dir + "/data/tree/";
    g_staticData.Clear();
    ASSERT_EQ(g_staticData.LoadBinary(tree + "world/data/"), 0);

    const std::vector<uint8_t> text = Bytes(tree + "main/text/itemname.txt");
    CTextTable names;
    names.LoadFromBytes(std::vector<char>(text.begin(), text.end()), "itemname.txt");
    // Without a value function each template keeps the price the kit stored.
    LoadItemNamesFromBytes(Bytes(tree + "world/data/itemname.bin"), Bytes(tree + "world/data/itemname.pkt"), names,
                           nullptr);
    ASSERT_GT(g_itemNames.size(), 100u);

    const auto rowName = [](const std::vector<MaterialLine>& rows, int i) {
        return i >= 0 && size_t(i) < rows.size() ? rows[size_t(i)].name : std::string();
    };
    for (const auto& [code, name] : g_itemNames) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%04X", code);
        SCOPED_TRACE(std::string(hex) + " \"" + name + "\"");
        const std::unique_ptr<Item> item(CreateItemFromCode(code));
        ASSERT_TRUE(item && item->row);
        const bool ofMaterial = item->GetCodeClass() != Item::kPlainClass && item->material != ItemCode::kNoMaterial;
        // "Soft Jerkin" of leather is a "Leather Jerkin": the material is said once.
        std::string row = item->row->name;
        if (ofMaterial && row.rfind("Soft ", 0) == 0) row.erase(0, 5);
        EXPECT_TRUE(HasWords(name, row)) << "row " << item->row->name;
        if (ofMaterial) {
            EXPECT_EQ(name.find("Soft"), std::string::npos);
        }
        if (item->GetCodeClass() != Item::kPlainClass) {
            if (item->material != ItemCode::kNoMaterial) {
                // A row that says its material ("Wooden Buckler") is not told it twice.
                const std::string material = rowName(g_staticData.materials, item->material);
                const bool saidByRow = item->row->name.rfind(material, 0) == 0;
                EXPECT_NE(HasWords(name, material), saidByRow) << "material " << material;
            }
            // A shield is called one ("Iron Round" is no good's name).
            if (item->GetCodeClass() == 2) {
                EXPECT_TRUE(HasWords(name, "Buckler") || HasWords(name, "Shield"));
            }
            if (item->shape) {
                const std::string shape = rowName(g_staticData.shapes, item->shape);
                EXPECT_TRUE(HasWords(name, shape)) << "shape " << shape;
            }
        }
        const uint8_t* record = GetItemTemplate(code);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(int32_t(platform::LoadLE32(record + kItemTemplateValueOffset)), item->GetPrice());
    }
    FreeItemNames();
    g_staticData.Clear();
}

}  // namespace
