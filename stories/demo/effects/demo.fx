// The demo's lit surfaces. Meshes are skinned to one bone, so positions and normals go through
// the blend palette first; matrices multiply row vectors from the right, as the engine stores
// them. Lights come in world space; a light's direction points back towards it (its +Z, while
// it shines along -Z).
technique default {
  shaderCombinations { SCF_SKINNING | SCF_LIGHTING }
  vertexShader {
    uniform mat4 u_blendPalette[MAX_BONES_PER_GROUP];
    uniform mat4 u_worldMatrix;
    uniform mat4 u_worldViewProjMatrix;
    attribute vec3 a_position;
    attribute vec3 a_normal;
    attribute vec2 a_texcoord0;
    attribute vec4 a_blendIndices;
    varying vec2 v_texcoord;
    varying vec3 v_normal;
    void main() {
      mat4 bone = u_blendPalette[int(a_blendIndices.x)];
      v_texcoord = a_texcoord0;
      v_normal = ((vec4(a_normal, 0.0) * bone) * u_worldMatrix).xyz;
      gl_Position = (vec4(a_position, 1.0) * bone) * u_worldViewProjMatrix;
    }
  }
  fragmentShader {
    precision mediump float;
    uniform sampler2D u_texture0;
    uniform vec3 u_lightDirection[MAX_LIGHTS];
    uniform vec3 u_lightDiffuse[MAX_LIGHTS];
    uniform vec3 u_lightAmbient[MAX_LIGHTS];
    uniform float u_highlight;
    varying vec2 v_texcoord;
    varying vec3 v_normal;
    void main() {
      float lit = max(dot(normalize(v_normal), u_lightDirection[0]), 0.0);
      vec3 colour = texture2D(u_texture0, v_texcoord).rgb * (u_lightAmbient[0] + u_lightDiffuse[0] * lit);
      gl_FragColor = vec4(mix(colour, vec3(1.0, 0.85, 0.2), u_highlight), 1.0);
    }
  }
  renderState { depthEnable = true; cullingEnable = true; blendEnable = false; }
  samplerstate[0] = { addressModeS = wrap; addressModeT = wrap; }
}
