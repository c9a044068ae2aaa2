// The fixed option lists of the onboarding wizard.
// The service stores whatever text is chosen (and normalises category and time zone itself).

export const INDUSTRIES = [
  "Technology Company",
  "Software Company",
  "Telecommunications Company",
  "Internet Company",
  "Computer & Electronics",
  "E-Commerce & Online Marketplace",
  "Retail & Department Stores",
  "Clothing, Fashion & Apparel",
  "Financial Services & Fintech",
  "Banking & Financial Institution",
  "Healthcare, Clinics & Medical Services",
  "Pharmaceuticals & Biotech",
  "Education & Academic Institutions",
  "Consulting & Business Strategy",
  "Legal Services & Law Practice",
  "Marketing, Advertising & PR",
  "Media, Publishing & Entertainment",
  "Travel, Tourism & Hospitality",
  "Hotels, Resorts & Accommodation",
  "Food & Beverage / Restaurants & Cafes",
  "Grocery, Supermarkets & FMCG",
  "Logistics, Freight & Supply Chain",
  "Real Estate, Architecture & Property",
  "Construction & Infrastructure",
  "Automotive & Mobility Services",
  "Manufacturing & Industrial",
  "Energy, CleanTech & Utilities",
  "Beauty, Cosmetics & Spas",
  "Fitness, Gyms & Wellness",
  "Agriculture & Farming",
  "Non-Profit & NGOs",
  "Government & Civic Services",
  "Other Business",
] as const;

export const TEAM_SIZES = [
  "1-5 support agents (Solo / Emerging)",
  "6-20 support agents (Growing Team)",
  "21-50 support agents (Mid-Market)",
  "50+ support agents (Large Enterprise)",
] as const;

export const TIME_ZONES = [
  "UTC-12:00 (Baker Island, Howland Island)",
  "UTC-11:00 (Samoa, Niue, Pago Pago)",
  "UTC-10:00 (Hawaii-Aleutian Standard Time — Honolulu)",
  "UTC-09:30 (Marquesas Islands)",
  "UTC-09:00 (Alaska Standard Time — Anchorage)",
  "UTC-08:00 (Pacific Time — Los Angeles, Vancouver, Tijuana)",
  "UTC-07:00 (Mountain Time — Denver, Phoenix, Calgary, Salt Lake City)",
  "UTC-06:00 (Central Time — Chicago, Dallas, Mexico City, Winnipeg)",
  "UTC-05:00 (Eastern Time — New York, Toronto, Miami, Bogota, Lima)",
  "UTC-04:00 (Atlantic Time — Halifax, Santiago, Caracas, La Paz, San Juan)",
  "UTC-03:30 (Newfoundland Time — St. John's)",
  "UTC-03:00 (Buenos Aires, Sao Paulo, Montevideo, Brasilia)",
  "UTC-02:00 (South Georgia, Fernando de Noronha)",
  "UTC-01:00 (Cape Verde, Azores)",
  "UTC+00:00 (Greenwich Mean Time / UTC — London, Dublin, Lisbon, Accra, Reykjavik)",
  "UTC+01:00 (Central European Time — Berlin, Paris, Rome, Madrid, Amsterdam, Lagos)",
  "UTC+02:00 (Eastern European Time — Athens, Cairo, Helsinki, Kyiv, Johannesburg, Jerusalem)",
  "UTC+03:00 (Arabia Standard Time — Riyadh, Dubai, Kuwait, Moscow, Nairobi, Istanbul, Doha)",
  "UTC+03:30 (Iran Standard Time — Tehran)",
  "UTC+04:00 (Gulf Standard Time — Abu Dhabi, Dubai, Muscat, Baku, Tbilisi, Yerevan)",
  "UTC+04:30 (Afghanistan Time — Kabul)",
  "UTC+05:00 (Pakistan, Uzbekistan, Maldives — Karachi, Islamabad, Tashkent)",
  "UTC+05:30 (India Standard Time — New Delhi, Mumbai, Kolkata, Chennai, Bengaluru, Colombo)",
  "Asia/Kolkata (IST • UTC+05:30)",
  "UTC+05:45 (Nepal Time — Kathmandu)",
  "UTC+06:00 (Bangladesh Standard Time — Dhaka, Almaty, Omsk)",
  "UTC+06:30 (Myanmar Time — Yangon, Cocos Islands)",
  "UTC+07:00 (Indochina Time — Bangkok, Jakarta, Hanoi, Ho Chi Minh City)",
  "UTC+08:00 (Singapore, Hong Kong, Beijing, Shanghai, Taipei, Perth, Manila, Kuala Lumpur)",
  "UTC+08:45 (Eucla, Western Australia)",
  "UTC+09:00 (Japan / Korea Standard Time — Tokyo, Seoul, Osaka, Pyongyang)",
  "UTC+09:30 (Australian Central Time — Adelaide, Darwin)",
  "UTC+10:00 (Australian Eastern Time — Sydney, Melbourne, Brisbane, Vladivostok, Guam)",
  "UTC+10:30 (Lord Howe Island)",
  "UTC+11:00 (Solomon Islands, New Caledonia, Magadan, Sakhalin)",
  "UTC+12:00 (New Zealand Standard Time — Auckland, Wellington, Fiji, Kamchatka)",
  "UTC+12:45 (Chatham Islands)",
  "UTC+13:00 (Tonga, Samoa, Phoenix Islands)",
  "UTC+14:00 (Line Islands — Kiritimati)",
] as const;

// Country name and dialling code, alphabetical.
const COUNTRY_CODES = `Afghanistan|93 Albania|355 Algeria|213 Andorra|376 Angola|244 Antigua and Barbuda|1
Argentina|54 Armenia|374 Australia|61 Austria|43 Azerbaijan|994 Bahamas|1 Bahrain|973 Bangladesh|880
Barbados|1 Belarus|375 Belgium|32 Belize|501 Benin|229 Bhutan|975 Bolivia|591
Bosnia and Herzegovina|387 Botswana|267 Brazil|55 Brunei|673 Bulgaria|359 Burkina Faso|226
Burundi|257 Cabo Verde|238 Cambodia|855 Cameroon|237 Canada|1 Central African Republic|236 Chad|235
Chile|56 China|86 Colombia|57 Comoros|269 Congo|242 Costa Rica|506 Cote d'Ivoire|225 Croatia|385
Cuba|53 Cyprus|357 Czechia|420 Democratic Republic of the Congo|243 Denmark|45 Djibouti|253
Dominica|1 Dominican Republic|1 Ecuador|593 Egypt|20 El Salvador|503 Equatorial Guinea|240
Eritrea|291 Estonia|372 Eswatini|268 Ethiopia|251 Fiji|679 Finland|358 France|33 Gabon|241
Gambia|220 Georgia|995 Germany|49 Ghana|233 Greece|30 Grenada|1 Guatemala|502 Guinea|224
Guinea-Bissau|245 Guyana|592 Haiti|509 Honduras|504 Hungary|36 Iceland|354 India|91 Indonesia|62
Iran|98 Iraq|964 Ireland|353 Israel|972 Italy|39 Jamaica|1 Japan|81 Jordan|962 Kazakhstan|7
Kenya|254 Kiribati|686 Kosovo|383 Kuwait|965 Kyrgyzstan|996 Laos|856 Latvia|371 Lebanon|961
Lesotho|266 Liberia|231 Libya|218 Liechtenstein|423 Lithuania|370 Luxembourg|352 Madagascar|261
Malawi|265 Malaysia|60 Maldives|960 Mali|223 Malta|356 Marshall Islands|692 Mauritania|222
Mauritius|230 Mexico|52 Micronesia|691 Moldova|373 Monaco|377 Mongolia|976 Montenegro|382
Morocco|212 Mozambique|258 Myanmar|95 Namibia|264 Nauru|674 Nepal|977 Netherlands|31
New Zealand|64 Nicaragua|505 Niger|227 Nigeria|234 North Korea|850 North Macedonia|389 Norway|47
Oman|968 Pakistan|92 Palau|680 Palestine|970 Panama|507 Papua New Guinea|675 Paraguay|595 Peru|51
Philippines|63 Poland|48 Portugal|351 Qatar|974 Romania|40 Russia|7 Rwanda|250
Saint Kitts and Nevis|1 Saint Lucia|1 Saint Vincent and the Grenadines|1 Samoa|685 San Marino|378
Sao Tome and Principe|239 Saudi Arabia|966 Senegal|221 Serbia|381 Seychelles|248
Sierra Leone|232 Singapore|65 Slovakia|421 Slovenia|386 Solomon Islands|677 Somalia|252
South Africa|27 South Korea|82 South Sudan|211 Spain|34 Sri Lanka|94 Sudan|249 Suriname|597
Sweden|46 Switzerland|41 Syria|963 Taiwan|886 Tajikistan|992 Tanzania|255 Thailand|66
Timor-Leste|670 Togo|228 Tonga|676 Trinidad and Tobago|1 Tunisia|216 Turkey|90 Turkmenistan|993
Tuvalu|688 Uganda|256 Ukraine|380 United Arab Emirates|971 United Kingdom|44 United States|1
Uruguay|598 Uzbekistan|998 Vanuatu|678 Vatican City|379 Venezuela|58 Vietnam|84 Yemen|967
Zambia|260 Zimbabwe|263`;

/** "Afghanistan (+93)" ... "Zimbabwe (+263)". */
export const COUNTRIES: readonly string[] = COUNTRY_CODES.split(/(?<=\|\d+)\s+/).map((entry) => {
  const [name, code] = entry.split("|");
  return `${name} (+${code})`;
});

export const DEFAULT_INDUSTRY = "Software, IT & Technology";
export const DEFAULT_TEAM_SIZE = TEAM_SIZES[0];
export const DEFAULT_COUNTRY = "India (+91)";
export const DEFAULT_TIME_ZONE = "UTC+05:30 (India Standard Time — New Delhi, Mumbai, Kolkata, Chennai)";

/** The receiver groups of Arattai's webhooks, in the order the help tab lists them. */
export const WEBHOOK_GROUPS = [
  { group: "conversation", note: "Required for the shared inbox" },
  { group: "promotional", note: "Campaign delivery and opt-outs" },
  { group: "transactional", note: "Notification delivery and button clicks" },
  { group: "authentication", note: "One-time code delivery" },
  { group: "miniapps", note: "Mini-app sessions and forms" },
] as const;
