// The emoji picker's table: nine categories, each emoji with English keywords to search by.
// One entry per line: the character, a blank, then its keywords.

export interface EmojiCategory {
  name: string;
  emojis: { char: string; keywords: string }[];
}

function category(name: string, table: string): EmojiCategory {
  const emojis = table
    .trim()
    .split("\n")
    .map((line) => line.trim())
    .filter(Boolean)
    .map((line) => {
      const space = line.indexOf(" ");
      return { char: line.slice(0, space), keywords: line.slice(space + 1).trim() };
    });
  return { name, emojis };
}

export const EMOJI_CATEGORIES: EmojiCategory[] = [
  category(
    "Smileys & Emotion",
    `
😀 grinning smile happy
😃 smiley happy joy
😄 smile laugh happy
😁 grin beaming teeth
😆 laughing squint haha
😅 sweat smile relief nervous
🤣 rolling floor laughing rofl
😂 joy tears laughing lol
🙂 slight smile
🙃 upside down silly
😉 wink flirt
😊 blush smile happy
😇 innocent halo angel
🥰 love hearts adore
😍 heart eyes love crush
🤩 star struck excited
😘 kiss blow love
😋 yum tasty delicious
😛 tongue playful
😜 wink tongue crazy
🤪 zany goofy wild
🤗 hug hugging
🤭 hand over mouth oops giggle
🤫 shush quiet secret
🤔 thinking hmm wonder
🤐 zipper mouth silent
😐 neutral meh
😑 expressionless blank
😶 no mouth speechless
😏 smirk smug
😒 unamused annoyed
🙄 eye roll whatever
😬 grimace awkward
😌 relieved calm
😔 pensive sad
😪 sleepy tired
😴 sleeping zzz
😷 mask sick ill
🤒 thermometer fever sick
🤯 mind blown shocked
🥳 party celebrate birthday
😎 cool sunglasses
🤓 nerd geek
🧐 monocle inspect curious
😕 confused unsure
😟 worried concerned
🙁 frown sad
😮 open mouth wow surprised
😲 astonished shocked
😳 flushed embarrassed
🥺 pleading puppy eyes please
😦 frowning open mouth
😨 fearful scared
😰 anxious sweat
😢 crying sad tear
😭 sob loudly crying
😱 scream fear horror
😤 triumph huff frustrated
😡 pouting angry rage
😠 angry mad
🤬 cursing swearing
😈 smiling devil mischief
💀 skull dead
💩 poop
🤡 clown
👻 ghost boo
👽 alien
🤖 robot bot
😺 smiling cat
❤️ red heart love
🧡 orange heart
💛 yellow heart
💚 green heart
💙 blue heart
💜 purple heart
🖤 black heart
🤍 white heart
💔 broken heart
💕 two hearts love
💯 hundred perfect score
💢 anger symbol
💥 collision boom
💫 dizzy
💬 speech balloon chat message
💭 thought balloon
`,
  ),
  category(
    "People & Gestures",
    `
👋 wave hello hi bye
🤚 raised back of hand
✋ raised hand stop high five
🖖 vulcan salute
👌 ok perfect
🤌 pinched fingers
✌️ victory peace
🤞 crossed fingers luck hope
🤟 love you gesture
🤘 rock on horns
🤙 call me shaka
👈 point left
👉 point right
👆 point up
👇 point down
☝️ index up
👍 thumbs up like yes approve
👎 thumbs down dislike no
✊ raised fist
👊 fist bump punch
👏 clap applause bravo
🙌 raising hands celebrate hooray
👐 open hands
🤲 palms up together
🤝 handshake deal agreement
🙏 folded hands please thanks pray namaste
✍️ writing hand
💅 nail polish
💪 flexed biceps strong
🧠 brain smart
👀 eyes look see
👁️ eye
👶 baby
🧒 child
👦 boy
👧 girl
🧑 person
👨 man
👩 woman
🧓 older person
👴 old man
👵 old woman
🙋 raising hand question
🙅 no gesture
🙆 ok gesture
💁 tipping hand information desk
🤷 shrug dunno
🤦 facepalm
🧑‍💻 technologist developer laptop
🧑‍💼 office worker business
🧑‍🔧 mechanic repair
🧑‍🍳 cook chef
🧑‍🚀 astronaut
👮 police officer
🕵️ detective
💂 guard
👷 construction worker
🤵 person in tuxedo
👰 bride
🧑‍🤝‍🧑 people holding hands
👪 family
`,
  ),
  category(
    "Animals & Nature",
    `
🐶 dog puppy
🐱 cat kitten
🐭 mouse
🐹 hamster
🐰 rabbit bunny
🦊 fox
🐻 bear
🐼 panda
🐨 koala
🐯 tiger
🦁 lion
🐮 cow
🐷 pig
🐸 frog
🐵 monkey
🐔 chicken
🐧 penguin
🐦 bird
🦆 duck
🦅 eagle
🦉 owl
🐴 horse
🦄 unicorn
🐝 bee honey
🦋 butterfly
🐌 snail slow
🐞 lady beetle bug
🐢 turtle slow
🐍 snake
🐙 octopus
🐬 dolphin
🐳 whale
🦈 shark
🐘 elephant
🦒 giraffe
🐪 camel
🦚 peacock
🌸 cherry blossom flower
🌹 rose flower
🌻 sunflower
🌷 tulip
🌱 seedling grow plant
🌲 evergreen tree
🌴 palm tree
🌵 cactus
🍀 four leaf clover luck
🍁 maple leaf autumn
🍂 fallen leaves autumn
🌍 globe earth world
🌙 crescent moon night
⭐ star
🌟 glowing star
⚡ lightning high voltage zap fast
🔥 fire hot lit
🌈 rainbow
☀️ sun sunny
⛅ sun behind cloud
🌧️ rain cloud
⛄ snowman
❄️ snowflake cold
🌊 wave ocean sea
💧 droplet water
`,
  ),
  category(
    "Food & Drink",
    `
🍏 green apple
🍎 red apple
🍐 pear
🍊 orange tangerine
🍋 lemon
🍌 banana
🍉 watermelon
🍇 grapes
🍓 strawberry
🍒 cherries
🍑 peach
🥭 mango
🍍 pineapple
🥥 coconut
🥝 kiwi
🍅 tomato
🥑 avocado
🌽 corn
🌶️ hot pepper chili spicy
🥕 carrot
🥔 potato
🍞 bread
🧀 cheese
🥚 egg
🍳 cooking fried egg breakfast
🥞 pancakes
🍔 hamburger burger
🍟 french fries
🍕 pizza
🌭 hot dog
🥪 sandwich
🌮 taco
🌯 burrito
🍛 curry rice
🍜 noodles ramen
🍝 spaghetti pasta
🍣 sushi
🍱 bento box
🥟 dumpling
🍦 ice cream
🍩 doughnut
🍪 cookie
🎂 birthday cake
🍰 shortcake cake
🧁 cupcake
🍫 chocolate
🍬 candy sweet
🍿 popcorn
☕ coffee tea hot beverage
🍵 tea cup
🧃 juice box
🥤 cup with straw soda
🍺 beer
🍷 wine
🥂 clinking glasses cheers toast
🍽️ plate fork knife dinner
`,
  ),
  category(
    "Travel & Places",
    `
🚗 car automobile
🚕 taxi cab
🚌 bus
🚑 ambulance
🚒 fire engine
🚓 police car
🚚 delivery truck shipping
🚛 lorry truck
🚲 bicycle bike
🛵 scooter
🏍️ motorcycle
🚂 locomotive train
🚆 train
🚇 metro subway
✈️ airplane flight plane
🛫 departure takeoff
🛬 arrival landing
🚀 rocket launch
🛳️ ship cruise
⛵ sailboat
⚓ anchor
⛽ fuel pump petrol
🚦 traffic light
🗺️ world map
📍 round pushpin location pin
🏠 house home
🏡 house with garden
🏢 office building
🏬 department store mall
🏪 convenience store shop
🏨 hotel
🏦 bank
🏥 hospital
🏫 school
🏛️ classical building
⛪ church
🕌 mosque
🛕 hindu temple
🏰 castle
🗼 tower
🗽 statue of liberty
🏖️ beach umbrella
🏝️ island
🏔️ mountain snow
🌋 volcano
🌅 sunrise
🌃 night city
🎡 ferris wheel
🎢 roller coaster
`,
  ),
  category(
    "Activities & Sports",
    `
⚽ soccer football
🏀 basketball
🏈 american football
⚾ baseball
🎾 tennis
🏐 volleyball
🏏 cricket
🏑 hockey
🏓 ping pong table tennis
🏸 badminton
🥊 boxing glove
🥋 martial arts
⛳ golf
🎣 fishing
🏊 swimming
🚴 cycling
🏃 running
🧘 yoga meditate
🏆 trophy winner
🥇 gold medal first
🥈 silver medal second
🥉 bronze medal third
🏅 sports medal
🎖️ military medal
🎗️ reminder ribbon
🎫 ticket
🎟️ admission tickets
🎪 circus tent
🎭 performing arts theatre
🎨 art palette paint
🎬 clapper movie film
🎤 microphone sing karaoke
🎧 headphones music
🎼 musical score
🎹 piano keyboard
🥁 drum
🎸 guitar
🎻 violin
🎲 game die dice
♟️ chess pawn
🎯 direct hit target bullseye goal
🎳 bowling
🎮 video game controller
🧩 puzzle piece
🎉 party popper celebrate tada congratulations
🎊 confetti ball celebrate
🎁 wrapped gift present
🎈 balloon party
✨ sparkles magic shine new
🎆 fireworks
🪔 diya lamp diwali
`,
  ),
  category(
    "Objects & Tech",
    `
📱 mobile phone smartphone
📲 phone with arrow call
☎️ telephone
📞 telephone receiver call
💻 laptop computer
🖥️ desktop computer
⌨️ keyboard
🖱️ computer mouse
🖨️ printer
💾 floppy disk save
💿 optical disc cd
📷 camera photo
📸 camera flash
📹 video camera
🎥 movie camera
📺 television tv
📻 radio
⏰ alarm clock
⌛ hourglass time
⏳ hourglass flowing sand waiting
🔋 battery
🔌 electric plug
💡 light bulb idea
🔦 flashlight
🕯️ candle
💸 money with wings spend
💵 dollar banknote cash
💳 credit card payment
🧾 receipt invoice bill
💰 money bag
🪙 coin
✉️ envelope letter
📧 e-mail email
📨 incoming envelope
📦 package parcel box delivery
📝 memo note write
📄 page document
📑 bookmark tabs
📊 bar chart stats
📈 chart increasing growth
📉 chart decreasing
📅 calendar date
📆 tear-off calendar
📌 pushpin pin
📎 paperclip attachment
✂️ scissors cut
🔒 locked secure
🔓 unlocked
🔑 key
🔨 hammer tool
🛠️ tools repair
⚙️ gear settings
🧲 magnet
🛒 shopping cart
🛍️ shopping bags
🎀 ribbon bow
🔔 bell notification
📣 megaphone announcement
📢 loudspeaker
🔍 magnifying glass search
`,
  ),
  category(
    "Symbols & Badges",
    `
✅ check mark button done yes
✔️ check mark
☑️ check box
❌ cross mark no wrong
❎ cross mark button
➕ plus add
➖ minus
➗ divide
✖️ multiply
❓ question mark
❗ exclamation mark
‼️ double exclamation
⁉️ exclamation question
⚠️ warning caution
🚫 prohibited forbidden
⛔ no entry
🔞 no one under eighteen
♻️ recycling
🆗 ok button
🆕 new button
🆓 free button
🆙 up button
🆒 cool button
🔝 top arrow
🔜 soon arrow
🔄 counterclockwise arrows refresh
🔁 repeat
⬆️ up arrow
⬇️ down arrow
⬅️ left arrow
➡️ right arrow
↩️ return left arrow reply
🔴 red circle
🟠 orange circle
🟡 yellow circle
🟢 green circle
🔵 blue circle
🟣 purple circle
⚫ black circle
⚪ white circle
🔶 large orange diamond
🔷 large blue diamond
💠 diamond with dot
🔰 japanese symbol beginner
⭕ hollow red circle
©️ copyright
®️ registered
™️ trade mark
#️⃣ keycap number sign hash
🔢 input numbers
ℹ️ information
🅿️ parking
🏧 atm
♿ wheelchair accessible
🚻 restroom
🛜 wireless wifi
`,
  ),
  category(
    "Flags",
    `
🏁 chequered flag finish race
🚩 triangular flag red flag
🎌 crossed flags
🏴 black flag
🏳️ white flag
🏳️‍🌈 rainbow flag pride
🇮🇳 india flag
🇺🇸 united states usa america flag
🇬🇧 united kingdom uk britain flag
🇨🇦 canada flag
🇦🇺 australia flag
🇳🇿 new zealand flag
🇦🇪 united arab emirates uae flag
🇸🇦 saudi arabia flag
🇸🇬 singapore flag
🇲🇾 malaysia flag
🇮🇩 indonesia flag
🇹🇭 thailand flag
🇯🇵 japan flag
🇰🇷 south korea flag
🇨🇳 china flag
🇧🇩 bangladesh flag
🇱🇰 sri lanka flag
🇳🇵 nepal flag
🇵🇰 pakistan flag
🇩🇪 germany flag
🇫🇷 france flag
🇮🇹 italy flag
🇪🇸 spain flag
🇳🇱 netherlands flag
🇧🇷 brazil flag
🇲🇽 mexico flag
🇿🇦 south africa flag
🇳🇬 nigeria flag
🇰🇪 kenya flag
🇪🇬 egypt flag
`,
  ),
];

export const DEFAULT_RECENT_EMOJIS = ["👍", "👋", "🙏", "❤️", "😊", "🔥", "✅", "🎉", "✨", "🚀", "💯", "👏", "🙌", "🎯", "⚡", "🤝"];

export const REACTION_EMOJIS = ["👍", "❤️", "😂", "😮", "😢", "🙏"];
