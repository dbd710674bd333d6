/*
 * Declares the model classes the object-model tests build, through the ZORBEL_QRN macros. TestShow
 * has one field of each accessor kind, maps assets and bigID to the JSON keys "asset_list" and
 * "id64", and builds "asset_list" elements as TestImage. TestBigImage and TestSpecialShow are
 * subclasses used for surrogates and kind registration. TestOther shares only QRNObject as an
 * ancestor with TestShow. TestListing is a collection whose "items" are TestShow.
 */
#pragma once

// Model classes shaped like the show listing, for the object model's tests and benchmark.

#include "libbackend/model/QRNObject.h"

namespace ZORBEL::test
{

class TestImage : public QRNObject
{
    ZORBEL_QRN_CLASS(TestImage, QRNObject)
    ZORBEL_QRN_STRING(url, setUrl)
    ZORBEL_QRN_INT64(width, setWidth)
};

class TestBigImage : public TestImage
{
    ZORBEL_QRN_CLASS(TestBigImage, TestImage)
};

class TestShow : public QRNObject
{
    ZORBEL_QRN_CLASS(TestShow, QRNObject)
    ZORBEL_QRN_STRING(showName, setShowName)
    ZORBEL_QRN_NUMBER(showID, setShowID)
    ZORBEL_QRN_INT64(rank, setRank)
    ZORBEL_QRN_UINT64(bigID, setBigID)
    ZORBEL_QRN_DOUBLE(score, setScore)
    ZORBEL_QRN_FLOAT(ratio, setRatio)
    ZORBEL_QRN_BOOL(featured, setFeatured)
    ZORBEL_QRN_DATETIME(releaseDate, setReleaseDate)
    ZORBEL_QRN_OBJECT(poster, setPoster, TestImage)
    ZORBEL_QRN_ARRAY(assets, setAssets)
    ZORBEL_QRN_UNTYPED(extra, setExtra)
    ZORBEL_QRN_JSON_KEY(assets, "asset_list")
    ZORBEL_QRN_JSON_KEY(bigID, "id64")
    ZORBEL_QRN_ARRAY_CLASS("asset_list", TestImage)
};

class TestSpecialShow : public TestShow
{
    ZORBEL_QRN_CLASS(TestSpecialShow, TestShow)
    ZORBEL_QRN_STRING(badge, setBadge)
    ZORBEL_QRN_ADDITIONAL_PROPERTIES_CLASS(TestImage)
};

class TestOther : public QRNObject
{
    ZORBEL_QRN_CLASS(TestOther, QRNObject)
    ZORBEL_QRN_STRING(showName, setShowName)
};

class TestListing : public QRNCollectionObject
{
    ZORBEL_QRN_CLASS(TestListing, QRNCollectionObject)
    ZORBEL_QRN_STRING(kind, setKind)
    ZORBEL_QRN_ARRAY_CLASS("items", TestShow)
};

} // namespace ZORBEL::test
