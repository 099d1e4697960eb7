#pragma once

#include "sample_catalogue.h"

#include "json/json.h"

#include <vector>

// What the search pages find in the sample backend, beyond the catalogue: the "星河" episodes and albums of the
// podcast 星空电台, so that one keyword fills pages exactly and another falls one short, and a search history with
// the flaws a client must cope with. The keywords:
//   "星河"     11 episodes (a page of 10 and one more) and 30 albums (exactly one page)
//   "星河夜读" 10 episodes (exactly one page)
//   "星河合辑" 29 albums (one short of a page)
//   "山野"     10 episodes of the catalogue
// The podcast categories of the category tab ("城市生活" 20 podcasts, "故事" 19, "读书" none, and two small ones)
// and their podcasts are served here as well.
namespace SampleSearch {

qy::ordered_json episodes(const SampleCatalogue &catalogue);
qy::ordered_json albums(const SampleCatalogue &catalogue);
// Twelve entries, most recent first, as the service sends them: one repeats an earlier entry's id, one has none.
std::vector<qy::ordered_json> history();

// The podcast categories, in the server's order, and the podcasts of one (none for an unknown id).
qy::ordered_json podcastCategories();
qy::ordered_json podcastsOfCategory(const SampleCatalogue &catalogue, const std::string &categoryId);

} // namespace SampleSearch
