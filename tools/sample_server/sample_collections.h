#pragma once

#include "sample_catalogue.h"

#include "json/json.h"

#include <string>

// What the catalogue grows into for the list pages: today's episodes (the catalogue's newest first, then a dozen
// re-aired ones, every kind among them), the albums of the home categories (ten for the first, eleven for the
// second, none for the third) and a bundle album of 21 entries, one of them without its episode.
namespace SampleCollections {

// Every episode of today, 24 in all.
qy::ordered_json todayEpisodes(const SampleCatalogue &catalogue);
// The re-aired episodes alone, which the content endpoints also know by id.
qy::ordered_json extraEpisodes(const SampleCatalogue &catalogue);
// The albums of the home category numbered n (1, 2, 3).
qy::ordered_json categoryAlbums(const SampleCatalogue &catalogue, int n);
// The albums made for the categories, and the bundle album, which the content endpoints also know by id.
qy::ordered_json extraAlbums(const SampleCatalogue &catalogue);
std::string bundleAlbumId();

} // namespace SampleCollections
