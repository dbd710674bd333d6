/*
 * Builds indexed parameter names by writing the index in decimal after a fixed prefix:
 * customDimensionForIndex(5) gives "&cd5" and impressionListForIndex(2) gives "&il2". The
 * e-commerce names append the suffix after QRWStringUtil::stripLeadingAmpersand.
 * productImpressionForList puts "pi<i>" after whatever list prefix it is given, so "&il2" with
 * index 1 gives "&il2pi1" followed by the suffix.
 */
#include "libanalytics/QRWFields.h"

#include "libanalytics/QRWStringUtil.h"

namespace ZORBEL
{

std::string QRWFields::contentGroupForIndex(unsigned long index)
{
    return "&cg" + std::to_string(index);
}

std::string QRWFields::customDimensionForIndex(unsigned long index)
{
    return "&cd" + std::to_string(index);
}

std::string QRWFields::customMetricForIndex(unsigned long index)
{
    return "&cm" + std::to_string(index);
}

std::string QRWEcommerceFields::productFieldForIndex(unsigned long index, std::string_view suffix)
{
    return "&pr" + std::to_string(index) + QRWStringUtil::stripLeadingAmpersand(suffix);
}

std::string QRWEcommerceFields::impressionListForIndex(unsigned long index)
{
    return "&il" + std::to_string(index);
}

std::string QRWEcommerceFields::productImpressionForList(std::string_view list, unsigned long index,
                                                         std::string_view suffix)
{
    return std::string(list) + "pi" + std::to_string(index) + QRWStringUtil::stripLeadingAmpersand(suffix);
}

std::string QRWEcommerceFields::promotionForIndex(unsigned long index, std::string_view suffix)
{
    return "&promo" + std::to_string(index) + QRWStringUtil::stripLeadingAmpersand(suffix);
}

} // namespace ZORBEL
